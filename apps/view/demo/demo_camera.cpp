/*
 * Starts count simulated cameras one after another, builds a WallCamera for each from the started
 * camera's own port and sound port, and hands the whole list to view. Once view returns, it reads
 * each camera's counters, reports them on stderr, and stops that camera. The cameras stay in sims
 * until then, and their exit code is view's. If any start fails, it stops at once with 1 and view
 * is never called.
 */
#include "apps/view/demo/demo_camera.h"

#include <iostream>
#include <memory>
#include <string>

#include "apps/camsim/camsim.h"

namespace ovix {

int RunDemo(int count, const std::function<int(const std::vector<WallCamera>& cameras)>& view) {
  std::vector<std::unique_ptr<Camsim>> sims;
  std::vector<WallCamera> cameras;
  for (int i = 0; i < count; ++i) {
    auto camera = std::make_unique<Camsim>();
    CamsimOptions camera_options;
    camera_options.port = 0;
    camera_options.audio_port = 0;
    // Scene i gives each camera a look of its own: with count 3, the scenes are 0, 1 and 2.
    camera_options.scene = i;
    std::string error;
    if (!camera->Start(camera_options, &error)) {
      std::cerr << "ovix-view: the simulated camera did not start: " << error << std::endl;
      return 1;
    }
    // The ports are read back from the started camera, not taken from the options, so the page
    // names the ports it actually listens on.
    const std::string page =
        "http://127.0.0.1:" + std::to_string(camera->port()) +
        "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(camera->audio_port());
    // Numbered names only when there are several: count 3 gives "demo 1" to "demo 3", while count
    // 1 gives plain "demo".
    const std::string name = count > 1 ? "demo " + std::to_string(i + 1) : "demo";
    std::cerr << "ovix-view: simulated camera " << (count > 1 ? name + " " : "") << "at " << page
              << std::endl;
    cameras.push_back(WallCamera{name, page});
    sims.push_back(std::move(camera));
  }
  const int code = view(cameras);
  // The index i of sims matches cameras, since both were pushed in the same loop turn.
  for (size_t i = 0; i < sims.size(); ++i) {
    const CamsimStatus status = sims[i]->Status();
    std::cerr << "ovix-view: the simulated camera " << (count > 1 ? cameras[i].name + " " : "")
              << "sent " << status.frames_sent << " frames on " << status.streams.size()
              << " stream(s) and " << status.audio_answers << " sound answers; "
              << status.closes.size() << " stream close request(s)" << std::endl;
    sims[i]->Stop();
  }
  return code;
}

}  // namespace ovix
