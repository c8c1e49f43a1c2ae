// The host's life cycle: finding a running copy, the application window, and the three ways
// the process ends on its own (window closed, no ping for a while, a quit request).
#pragma once

#include <chrono>
#include <string>
#include <vector>

constexpr int defaultPort = 8765;

// Records that the page is alive (also called once at start-up).
void notePing();
// Seconds since the last ping.
double secondsSinceLastPing();
// Checks every 10 s and ends the process when no ping came for more than 180 s. Never returns.
void watchIdle();
// Ends the process with code 0, after any file operation in progress has finished.
[[noreturn]] void exitHost();
// Ends the process 200 ms from now on a thread of its own, so the quit reply goes out first.
void exitSoon();

// "http://127.0.0.1:<port>/"
std::string pageAddress(int port);
// The private browser profile of the application window.
std::string profileDir();
// The arguments that open `url` as an application window.
std::vector<std::string> windowArguments(const std::string& url);
// How long the window must have been open for its closing to end the host (15 s), and how long
// the host then waits before it ends (1.5 s). Tests shorten them with INVOICING_WINDOW_OPEN_MS
// and INVOICING_WINDOW_GRACE_MS.
std::chrono::milliseconds windowMinOpen();
std::chrono::milliseconds windowGrace();
// Opens the page in an application window; with `watch`, closing that window ends the host.
void openWindow(const std::string& url, bool watch);

// True when a copy of the host answers the ping on 127.0.0.1:<port> within a second.
bool alreadyRunning(int port);
// Asks the copy on `port` to end and gives it time to do so; returns at once when none answers.
void stopRunningInstance(int port = defaultPort);

// A message box with the host's title, brought to the front; answers the button code.
// A script of answers (answers.h) takes the place of the box when one is in force.
int msgBox(const std::string& text, unsigned style);
