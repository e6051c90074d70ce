/*
 * Checks QueueCommand, which claims the lowest slot whose busy byte is zero and writes the
 * command, its credential and a closing empty line into that slot's text. It then stores the slot
 * number (index plus one) in the busy byte and pushes a pointer to that byte onto the command
 * queue. It returns that number, or 0 when the command is dropped, and a dropped command leaves no
 * slot claimed. Nothing here clears a busy byte except the tests themselves, so a slot stays taken
 * until a test stores zero in it. Each test gets a fresh viewer state and a queue made by
 * CreateQueue(10).
 */
#include "link/command_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "state/pointer_queue.h"

namespace ovix {
namespace {

class CommandSlots : public ::testing::Test {
 protected:
  // The queue lives as long as the fixture; a test that swaps it out puts it back so the
  // destructor destroys the one created here.
  CommandSlots() : vs_(std::make_shared<ViewerState>()) { vs_->command_queue = CreateQueue(10); }
  ~CommandSlots() override { DestroyQueue(vs_->command_queue); }

  // Pops one queued slot and returns its number (the byte the item points at), 0 when empty.
  int PopNumber() {
    void* item = nullptr;
    if (QueuePop(vs_->command_queue, 0, &item) != kQueueOk) return 0;
    // Popping does not clear the busy byte, so the slot stays claimed after its number is read.
    return static_cast<std::atomic<uint8_t>*>(item)->load();
  }

  std::shared_ptr<ViewerState> vs_;
};

TEST_F(CommandSlots, FillsTheLowestFreeSlotAndQueuesIt) {
  EXPECT_EQ(QueueCommand(*vs_, "vz483-md-sensitivity1515 "), 1);
  // Slot 0 is still busy (not sent yet): the next command takes slot 1, number 2.
  EXPECT_EQ(QueueCommand(*vs_, "vz483-md 0000 0015 0010 0020 0100 0120 "), 2);
  EXPECT_EQ(vs_->command_busy[0].load(), 1);
  EXPECT_EQ(vs_->command_busy[1].load(), 2);
  EXPECT_STREQ(vs_->command_text[0], "vz483-md-sensitivity1515 \r\n\r\n");
  EXPECT_STREQ(vs_->command_text[1], "vz483-md 0000 0015 0010 0020 0100 0120 \r\n\r\n");
  EXPECT_EQ(PopNumber(), 1);
  EXPECT_EQ(PopNumber(), 2);
  EXPECT_EQ(PopNumber(), 0);
}

TEST_F(CommandSlots, CredentialGoesBetweenCommandAndEmptyLine) {
  vs_->authorization.Assign("QWxhZGRpbjpvcGVu");
  EXPECT_EQ(QueueCommand(*vs_, "vz483-md-sensitivity0799 "), 1);
  EXPECT_STREQ(vs_->command_text[0],
               "vz483-md-sensitivity0799 Authorization: Basic QWxhZGRpbjpvcGVu \r\n\r\n");
}

TEST_F(CommandSlots, CredentialWithALineBreakDropsTheCommand) {
  vs_->authorization.Assign("QWxh\r\nX-Injected: 1");
  EXPECT_EQ(QueueCommand(*vs_, "vz483-md-sensitivity0799 "), 0);
  EXPECT_EQ(vs_->command_busy[0].load(), 0) << "the slot is free again";
  EXPECT_EQ(PopNumber(), 0) << "nothing queued";
}

TEST_F(CommandSlots, DroppedWhenNoSlotIsFreeOrTheQueueRefuses) {
  // Fills every slot in order, numbers 1 through kCommandSlotCount, so none is free for the next
  // command.
  for (int k = 1; k <= kCommandSlotCount; ++k) EXPECT_EQ(QueueCommand(*vs_, "c "), k);
  EXPECT_EQ(QueueCommand(*vs_, "eleventh "), 0);
  for (auto& b : vs_->command_busy) EXPECT_NE(b.load(), 0);

  // The sender finished slot 4: the next command goes there.
  EXPECT_EQ(PopNumber(), 1);
  vs_->command_busy[4].store(0);
  EXPECT_EQ(QueueCommand(*vs_, "again "), 5);
  EXPECT_STREQ(vs_->command_text[4], "again \r\n\r\n");

  // A queue that refuses the slot leaves it free again.
  PointerQueue* queue = vs_->command_queue;
  // Without a queue the push fails. Index 6 is then the only free slot: index 0 was popped but its
  // busy byte is still set, and index 4 was just retaken. So index 6 is the slot claimed and then
  // released.
  vs_->command_queue = nullptr;
  vs_->command_busy[6].store(0);
  EXPECT_EQ(QueueCommand(*vs_, "lost "), 0);
  EXPECT_EQ(vs_->command_busy[6].load(), 0);
  vs_->command_queue = queue;
}

TEST_F(CommandSlots, ProducersOnSeveralThreadsNeverShareASlot) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::vector<int>> got(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const std::string command = "thread" + std::to_string(t) + " ";
      // Twenty attempts for ten slots: with nothing popped or freed, exactly ten succeed and the
      // rest return 0.
      for (int i = 0; i < kEach; ++i) got[t].push_back(QueueCommand(*vs_, command.c_str()));
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();

  std::vector<int> numbers;
  for (int t = 0; t < kThreads; ++t) {
    for (int n : got[t]) {
      if (n == 0) continue;
      numbers.push_back(n);
      // The slot holds the text of the thread that claimed it.
      EXPECT_EQ(std::string(vs_->command_text[n - 1]), "thread" + std::to_string(t) + " \r\n\r\n");
    }
  }
  std::sort(numbers.begin(), numbers.end());
  // The sorted numbers cover 1 to 10 once each: no slot was handed out twice or skipped.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(QueueCount(vs_->command_queue), 10);
}

}  // namespace
}  // namespace ovix
