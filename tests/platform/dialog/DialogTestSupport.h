// Helpers of the dialog toolkit tests: a command that records what it is
// sent, and a frame that counts its destructions.
#pragma once

#include <string>
#include <vector>

#include "KORCommand.h"
#include "KORDlgFrame.h"
#include "KORNotification.h"

namespace dialog_test {

struct Received {
  KORCommand* sender;
  std::string kind;
};

// Records every notification it analyses. Made with new, freed with Release.
class Recorder : public KORCommand {
 public:
  Recorder() : KORCommand(nullptr, "Recorder") {}

  KORCallback Listen(KORCommand* sender, KORNotification* notification) {
    return AddAnalyseNotificationCB(sender, notification, &Recorder::OnNotification, nullptr);
  }
  void OnNotification(KORCommand* sender, KORNotification* notification, void*) {
    received.push_back(Received{sender, notification->IsA()});
    if (onNotification) onNotification();
  }

  std::vector<Received> received;
  std::function<void()> onNotification;

 protected:
  ~Recorder() override = default;
};

// A frame that counts how often it is destroyed.
class CountedFrame : public KORDlgFrame {
 public:
  CountedFrame(KORDialog* parent, const KORString& name, int* destroyed)
      : KORDlgFrame(parent, name, 0), _destroyed(destroyed) {}

 protected:
  ~CountedFrame() override { ++*_destroyed; }

 private:
  int* _destroyed;
};

}  // namespace dialog_test
