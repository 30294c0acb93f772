#pragma once
// The headless runner: the game with the software renderer, the recording audio backend and a
// virtual clock, driven by a script and printing a trace. Its options, commands and trace lines
// are a contract for outside tools (docs/headless-runner.md).
//
// The runner is the engine's; what it knows of the game comes in a HeadlessGame: the game's boot
// config (its facts, the host methods the desktop host offers, the host's exit method and sound
// call) and the player bot's hooks.
#include <functional>
#include <string>
#include <vector>

#include "engine/boot/Boot.h"
#include "engine/scene/Application.h"

namespace engine {

class Node;

struct HeadlessOptions {
    bool headless = false;
    int width = 0, height = 0;  // --size; zero: the game's design size
    std::string dataDir;        // empty: a fresh temporary folder, removed at the end
    std::string assetsDir;      // empty: the caller's default
    std::string hostFile;       // empty: the desktop host's answers
    bool hasStartTime = false;
    double startTime = 0;  // seconds since the epoch
    std::string script;    // file, "-" for stdin, empty for none
    bool trace = false;
    bool autoplay = false;      // the player bot plays after the script
    double minutes = 1;         // for this many minutes of virtual time
    std::string promoBase;      // the promotion server's base address for this run; empty: the built one
    std::string caFile;         // PEM file of a CA trusted for TLS besides the system roots; empty: none
    bool parentalGate = false;  // the game asks a grown-up before each hand-over to the host
    int pictureDensity = 0;     // the picture set (1, 2 or 3); 0: the one the view's density picks
};

// Parses the command line (argv[0] is the program). False with `error` set on a bad option.
bool parseHeadlessOptions(int argc, char** argv, HeadlessOptions& out, std::string& error);

// The virtual clock's start when --start-time is not given: 2026-01-01 00:00:00 UTC.
constexpr double kDefaultStartTime = 1767225600;

struct HeadlessGame {
    // The game's boot. Its host table holds the methods the desktop host offers by default (a host
    // file may change answers or remove methods by name); a call of its exit method ends the run;
    // its sound entry is called from a thread of its own. The runner sets the file roots, the
    // store, the audio backend, the clock and the frame itself.
    BootConfig boot;
    // Called before every frame (the player bot); may be empty.
    std::function<void(double dt)> beforeFrame;
    // With --autoplay: called once the bot's minutes have run (before the runner tears down), to
    // print its report; may be empty.
    std::function<void()> afterAutoplay;
    // Whether a --promo-base value is one the game takes; may be empty (any value).
    std::function<bool(const std::string&)> acceptPromoBase;
};

// Runs the application under the options: the script, then with --autoplay the bot's minutes
// (frames of 1/60 s, calling beforeFrame before each). Returns the exit status: 0 when the run
// came to its end or the game ended itself, 2 for a bad option, host file or script line (message on stderr),
// 1 when a screenshot cannot be written.
int runHeadless(Application& app, const HeadlessOptions& options, HeadlessGame game);

// The subtree of `node` as one line of JSON (the "dump" command's format).
std::string dumpNodeJson(const Node* node);
// `text` as a JSON string (quotes included); bytes that are not UTF-8 are written as \u00XX.
std::string jsonQuote(const std::string& text);
// A trace line's text: line feeds and carriage returns become the two characters \n and \r.
std::string escapeLineBreaks(const std::string& text);

}  // namespace engine
