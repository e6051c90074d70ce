#include "apps/view/demo/demo_camera.h"

#include <iostream>
#include <string>

#include "apps/camsim/camsim.h"

namespace ovix {

int RunDemo(const HostOptions& options) {
  return RunDemo([&](const std::string& page) { return RunHeadless(options, page); });
}

int RunDemo(const std::function<int(const std::string& page)>& view) {
  Camsim camera;
  CamsimOptions camera_options;
  camera_options.port = 0;
  camera_options.audio_port = 0;
  std::string error;
  if (!camera.Start(camera_options, &error)) {
    std::cerr << "ovix-view: the simulated camera did not start: " << error << std::endl;
    return 1;
  }
  const std::string page =
      "http://127.0.0.1:" + std::to_string(camera.port()) +
      "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(camera.audio_port());
  std::cerr << "ovix-view: simulated camera at " << page << std::endl;
  const int code = view(page);
  const CamsimStatus status = camera.Status();
  std::cerr << "ovix-view: the simulated camera sent " << status.frames_sent << " frames on "
            << status.streams.size() << " stream(s) and " << status.audio_answers
            << " sound answers; " << status.closes.size() << " stream close request(s)"
            << std::endl;
  camera.Stop();
  return code;
}

}  // namespace ovix
