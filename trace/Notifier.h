// The message that a worker must put in front of the user (the missing or
// stopped capture driver) goes through a notifier that the front end installs:
// a blocking call that returns once the user has acknowledged the text. The
// window program shows a message box on its window thread and waits for it to
// close; the default writes the text to standard error and returns.
//
//   setUserNotifier([](const std::string& text) { ...show, wait for OK... });
//   notifyUser(kCaptureDriverMessage);        // on the worker; blocks until acknowledged
//
// Install the notifier before any worker starts; it is called on worker threads.
#pragma once

#include <functional>
#include <string>

// Shown when the capture could not send a probe.
inline constexpr const char* kCaptureDriverMessage =
    "The NetGroup Packet Filter Driver service (WinPCap) is either not installed or not running.\n\n"
    "See Help for details on starting the service.";

using UserNotifier = std::function<void(const std::string& text)>;

// Replaces the process-wide notifier; an empty one restores the default (stderr).
void setUserNotifier(UserNotifier notifier);
// Calls the installed notifier with the text and returns when it returns.
void notifyUser(const std::string& text);
