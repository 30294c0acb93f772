#include "engine/platform/Headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <chrono>
#include <thread>

#include "engine/asset/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/boot/Boot.h"
#include "engine/platform/FrameLoop.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/jni/JniHelper.h"
#include "engine/json/Json.h"
#include "engine/net/HttpClient.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/store/UserDefault.h"
#include "engine/ui/Button.h"

namespace engine {

namespace {

// Each frame steps by this fixed amount whatever the real time taken, so the same script gives the
// same times on a fast or a slow machine.
constexpr double kFrame = 1.0 / 60;
// All scripted touches share this one finger id, so a "down" and a later "up" belong to the same
// touch and a script cannot hold two fingers at once.
constexpr int kFinger = 0;
// Touch coordinates beyond this are no place on any screen (and some would not fit a float).
constexpr double kMaxCoordinate = 1e9;
// The wall clock's latest start: 9999-12-31 23:59:59 UTC, the last second local time can show.
constexpr double kMaxStartTime = 253402300799.0;

// The whole text must be one number: "12" passes, while "12x" leaves `end` on the x and fails. The
// empty check is needed because strtol would stop at the terminator of "" and look successful.
// `out` is written even when the result is false, so callers must not use it then.
bool parseInt(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Same whole-text rule as parseInt. strtod also accepts "inf" and "nan", which the isfinite test
// refuses; the range checks of the callers rely on that, since comparisons with NaN are false and
// would let it through.
bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

}  // namespace

// One trace line per event: a line feed in the text is written as the two characters \n and a
// carriage return as \r; every other byte (a backslash, GBK bytes) is kept as it is.
std::string escapeLineBreaks(const std::string& text) {
    if (text.find_first_of("\n\r") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

namespace {

// The trace: "<t> <channel> <text>" lines on stdout, t the virtual seconds stepped.
class Trace {
public:
    explicit Trace(bool on) : on_(on) {}
    // Does nothing without --trace, so callers need not test the option themselves.
    void emit(const char* channel, const std::string& text) {
        if (on_) print(channel, text);
    }
    // Printed with or without --trace (the dump).
    void print(const char* channel, const std::string& text) {
        std::string line = escapeLineBreaks(text);
        std::fprintf(stdout, "%.3f %s %s\n", seconds(), channel, line.c_str());
    }
    // Derived from the whole frame count, so no rounding error builds up over a long run: 90
    // frames give 1.500.
    double seconds() const { return double(frames) / 60.0; }
    // Raised by Runner::frame() alone. Events before the first frame, such as those of the launch,
    // are stamped 0.000.
    long frames = 0;

private:
    bool on_;
};

// Forwards to a recording backend and traces every call as the recorder wrote it.
class TracingAudioBackend : public AudioBackend {
public:
    explicit TracingAudioBackend(Trace& trace) : trace_(trace) {
        rec_.setFileCheck([](const std::string& path) { return FileUtils::isFileExist(path); });
    }
    void playBackgroundMusic(const std::string& path, bool loop) override {
        rec_.playBackgroundMusic(path, loop);
        last();
    }
    void stopBackgroundMusic(bool releaseData) override {
        rec_.stopBackgroundMusic(releaseData);
        last();
    }
    void pauseBackgroundMusic() override {
        rec_.pauseBackgroundMusic();
        last();
    }
    void resumeBackgroundMusic() override {
        rec_.resumeBackgroundMusic();
        last();
    }
    bool isBackgroundMusicPlaying() const override { return rec_.isBackgroundMusicPlaying(); }
    void setBackgroundMusicVolume(float v) override {
        rec_.setBackgroundMusicVolume(v);
        last();
    }
    float getBackgroundMusicVolume() const override { return rec_.getBackgroundMusicVolume(); }
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override {
        unsigned id = rec_.playEffect(path, loop, pitch, pan, gain);
        last();
        return id;
    }
    void stopAllEffects() override {
        rec_.stopAllEffects();
        last();
    }
    void stopAllEffectsBut(unsigned keep) override {
        rec_.stopAllEffectsBut(keep);
        last();
    }

private:
    // Emits the recorder's entries from `seen_` on, then moves `seen_` to the end. A call that
    // recorded nothing prints nothing and one that recorded several prints them all in order: with
    // `seen_` at 3 and 5 entries, entries 3 and 4 are printed.
    void last() {
        if (rec_.calls().size() > seen_) {
            for (size_t i = seen_; i < rec_.calls().size(); ++i) trace_.emit("audio", rec_.calls()[i]);
            seen_ = rec_.calls().size();
        }
    }
    Trace& trace_;
    RecordingAudioBackend rec_;
    size_t seen_ = 0;
};

// Walks the tree depth first and overwrites `found` on each match, so of several visible buttons
// with one tag the last one visited is taken. `shown` carries the visibility of the ancestors
// down, so a button inside a hidden parent does not match even if its own flag is set. The root
// itself is not tested, and `found` stays as the caller set it when nothing matches.
void findButton(Node* root, int tag, bool shown, ui::Button*& found) {
    for (Node* child : root->getChildren()) {
        const bool visible = shown && child->isVisible();
        if (auto* b = dynamic_cast<ui::Button*>(child))
            if (visible && b->getTag() == tag) found = b;
        findButton(child, tag, visible, found);
    }
}

std::string hostKeyText(const DesktopHost::Key& k) {
    return std::get<0>(k) + " " + std::get<1>(k) + " " + std::get<2>(k);
}

// `status` becomes the exit status of the run and `message` goes to stderr. Functions that can
// fail return an optional of this, empty on success.
struct Failure {
    int status;
    std::string message;
};

// The longest script line taken. A longer one, or an endless input without line breaks, is
// refused before it fills the memory.
constexpr size_t kMaxScriptLine = 4096;

// One line without its '\n'; false at the end of the input. A line over the cap stops reading at
// the cap and sets `tooLong`, with its start in `line`.
bool readScriptLine(std::istream& in, std::string& line, bool& tooLong) {
    // Cleared here because the caller reuses one string for all lines.
    line.clear();
    tooLong = false;
    std::streambuf* sb = in.rdbuf();
    if (sb == nullptr) return false;
    for (;;) {
        const int c = sb->sbumpc();
        // A last line without a line break still counts as a line; the end is reported only when
        // nothing was read before it.
        if (c == std::char_traits<char>::eof()) return !line.empty();
        if (c == '\n') return true;
        // Tested after the line feed, so a line of exactly 4096 bytes passes and only a further
        // byte trips the cap. That byte is already consumed and lost, so the caller has to stop
        // reading after `tooLong`.
        if (line.size() >= kMaxScriptLine) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

// The start of a line for a message: at most 40 bytes, control bytes as '?'.
std::string lineStart(const std::string& line) {
    std::string s = line.substr(0, 40);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s + (line.size() > 40 ? "..." : "");
}

// The runner's platform: the boot's software surface as the view (drawn only for screenshots),
// input from the script's commands, and a virtual clock of one 1/60 s per frame.
class HeadlessAdapter : public PlatformAdapter {
public:
    bool openView(const std::string& title) override {
        Director* d = Director::getInstance();
        const Size frame = d->getFrameSize();
        GLView* view = GLView::create(title);
        view->setFrameSize(frame.width, frame.height);
        d->setOpenGLView(view);
        // Without a frame size (no --size, a game without a design size) there is no surface, and
        // only a screenshot needs one.
        return true;
    }
    void pollEvents(FrameLoop&) override {}
    double frameTime() override { return kFrame; }
};

class Runner {
public:
    Runner(Application& app, const HeadlessOptions& o, HeadlessGame& g)
        : opt_(o), game_(g), host_(g.boot.host), trace_(o.trace), loop_(app, adapter_) {}
    int run();

private:
    // The steps of a run, in order. Each check is nullopt when it passed.
    std::optional<Failure> openScript();
    std::optional<Failure> checkDataDir();
    std::optional<Failure> checkNetworkOptions();
    std::optional<Failure> bootGame();
    void observe();
    int runScript();
    void runAutoplay();
    // Applies the host file to the boot's host table.
    std::optional<Failure> readHostFile(std::vector<DesktopHostMethod>& methods);
    void observeHost();
    void setUpHttp();
    // One command; nullopt when it ran.
    std::optional<Failure> command(const std::string& line);
    void frame();
    bool ended() const { return Director::getInstance()->hasEnded(); }
    void tearDown();

    const HeadlessOptions& opt_;
    HeadlessGame& game_;
    const HostConfig host_;  // the game's host table as the game gave it
    Trace trace_;
    HeadlessAdapter adapter_;
    FrameLoop loop_;
    std::ifstream scriptFile_;
    std::istream* script_ = nullptr;
    // Read when the end observer fires, not when it is set; a call of the host's exit method
    // replaces it beforehand.
    std::string endReason_ = "engine";
    // Set only when run() made the folder itself. It stays empty with --data-dir, so tearDown()
    // does not delete a folder the user named.
    std::string tempDir_;
};

std::optional<Failure> Runner::readHostFile(std::vector<DesktopHostMethod>& methods) {
    if (opt_.hostFile.empty()) return std::nullopt;
    bool ok = false;
    // Relative to the current folder, as --script and --data-dir are (not the asset root).
    std::error_code ec;
    std::string path = std::filesystem::absolute(opt_.hostFile, ec).string();
    std::string text = ec ? std::string() : FileUtils::getStringFromFile(path, &ok);
    if (!ok) return Failure{2, "cannot read the host file " + opt_.hostFile};
    std::optional<nlohmann::json> doc = json::parse(text, opt_.hostFile);
    if (!doc || !doc->is_object()) return Failure{2, "the host file " + opt_.hostFile + " is not a JSON object"};
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        bool known = false;
        for (const DesktopHostMethod& candidate : host_.methods)
            if (candidate.name == it.key()) known = true;
        if (!known) return Failure{2, "the host file " + opt_.hostFile + " names no host method \"" + it.key() + "\""};
        auto found = std::find_if(methods.begin(), methods.end(),
                                  [&](const DesktopHostMethod& m) { return m.name == it.key(); });
        if (it.value().is_null()) {
            if (found != methods.end()) methods.erase(found);
        } else if (it.value().is_number_integer() &&
                   (it.value().is_number_unsigned()
                        ? it.value().get<unsigned long long>() <= INT32_MAX
                        : it.value().get<long long>() >= INT32_MIN && it.value().get<long long>() <= INT32_MAX)) {
            // An unsigned value above the signed range would otherwise wrap to a negative one.
            const int value = int(it.value().get<long long>());
            if (found != methods.end()) {
                found->result = value;
            } else {
                for (const DesktopHostMethod& m : host_.methods)
                    if (m.name == it.key())
                        methods.push_back(DesktopHostMethod{m.className, m.name, m.signature, value});
            }
        } else {
            return Failure{2, "the host file " + opt_.hostFile + ": \"" + it.key() + "\" must be an integer or null"};
        }
    }
    return std::nullopt;
}

void Runner::observeHost() {
    DesktopHost& host = JniHelper::desktopHost();
    // Every host call is traced first, so the call that ends the run still shows in the output.
    // The answer is appended as " = 7" only for a call that has one.
    host.onCall = [this](const DesktopHost::Key& k, const std::string& arg, std::optional<int> result) {
        std::string text = hostKeyText(k) + " " + arg;
        if (result) text += " = " + std::to_string(*result);
        trace_.emit("host", text);
        // An empty exit method means that no call ends the run. The reason is set before end() so
        // that the end observer finds it whenever it fires.
        if (!host_.exitMethod.empty() && std::get<1>(k) == host_.exitMethod) {
            endReason_ = "host " + host_.exitMethod;
            Director::getInstance()->end();
        }
    };
    host.onMissing = [this](const DesktopHost::Key& k) { trace_.emit("host", "missing " + hostKeyText(k)); };
}

void Runner::setUpHttp() {
    network::HttpClient* http = network::HttpClient::getInstance();
    // Without a server of its own the run stays off the network, so its output repeats: every
    // request fails at the next frame.
    if (opt_.promoBase.empty()) {
        // Answers each request inside the process with a failed reply. The send and completion
        // observers below are set in either case, so offline requests are traced too.
        http->setResponder([](const network::HttpRequest&) -> std::optional<network::HttpReply> {
            network::HttpReply reply;
            reply.succeed = false;
            reply.code = 0;
            reply.error = "offline: the runner reaches the network only with --promo-base";
            return reply;
        });
    }
    http->setSendObserver([this](const network::HttpRequest& r) { trace_.emit("http", "GET " + r.getUrl()); });
    http->setCompletionObserver([this](const network::HttpRequest& r, const network::HttpResponse& resp) {
        if (resp.isCompleted())
            trace_.emit("http", "done " + r.getUrl() + " " + std::to_string(resp.getResponseCode()) + " " +
                                    std::to_string(resp.getResponseData()->size()));
        else
            trace_.emit("http", "failed " + r.getUrl() + " " + resp.getErrorBuffer());
    });
}

void Runner::frame() {
    if (ended()) return;
    Director* d = Director::getInstance();
    if (opt_.autoplay && game_.beforeFrame) game_.beforeFrame(kFrame);
    ++trace_.frames;
    // The wall clock goes on while the app is in the background.
    if (!d->isAnimating()) Clock::advance(kFrame);
    loop_.frame();
}

std::optional<Failure> Runner::command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::string> args;
    for (std::string a; in >> a;) args.push_back(a);
    auto bad = [&](const std::string& why) { return Failure{2, why}; };
    Director* d = Director::getInstance();
    EventDispatcher* input = d->getEventDispatcher();

    if (verb == "step" && args.size() == 1) {
        double s = 0;
        // A day of frames at most: a mistyped huge step would otherwise run for hours.
        if (!parseDouble(args[0], s) || s < 0 || s > 86400)
            return bad("step needs a number of seconds from 0 to 86400");
        const long n = std::lround(s * 60);
        for (long i = 0; i < n && !ended(); ++i) frame();
    } else if (verb == "tap" && args.size() == 1) {
        long tag = 0;
        if (!parseInt(args[0], tag) || tag < INT32_MIN || tag > INT32_MAX) return bad("tap needs an integer tag");
        ui::Button* button = nullptr;
        if (Scene* s = d->getTargetScene()) findButton(s, int(tag), s->isVisible(), button);
        if (button == nullptr) return bad("no visible button with tag " + args[0] + " in the running scene");
        const Size size = button->getContentSize();
        const Vec2 at = button->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
        RefPtr<ui::Button> hold(button);
        input->touchBegan(kFinger, at);
        frame();
        input->touchEnded(kFinger, at);
        frame();
    } else if ((verb == "down" || verb == "move" || verb == "up") && args.size() == 2) {
        double x = 0, y = 0;
        // Design units as floats: a value beyond the float range has no point to touch.
        if (!parseDouble(args[0], x) || !parseDouble(args[1], y) || std::fabs(x) > kMaxCoordinate ||
            std::fabs(y) > kMaxCoordinate)
            return bad(verb + " needs two numbers X Y");
        const Vec2 at{static_cast<float>(x), static_cast<float>(y)};
        if (verb == "down")
            input->touchBegan(kFinger, at);
        else if (verb == "move")
            input->touchMoved(kFinger, at);
        else
            input->touchEnded(kFinger, at);
    } else if (verb == "cancel" && args.empty()) {
        input->touchCancelled(kFinger);
    } else if (verb == "key" && args.size() == 1) {
        long code = 0;
        if (args[0] == "back")
            code = KeyCode::kBack;
        else if (!parseInt(args[0], code) || code < 0 || code > 100000)
            return bad("key needs \"back\" or a key code");
        input->keyPressed(int(code));
        input->keyReleased(int(code));
    } else if (verb == "background" && args.empty()) {
        loop_.enterBackground();
    } else if (verb == "foreground" && args.empty()) {
        loop_.enterForeground();
    } else if (verb == "sound" && args.size() == 1) {
        long v = 0;
        if (!parseInt(args[0], v) || v < INT32_MIN || v > INT32_MAX) return bad("sound needs an integer");
        if (host_.controlSound) {
            // The host calls from its own thread; the game acts on the main thread's next frame.
            std::thread host([this, v] { host_.controlSound(int(v)); });
            host.join();
        }
        frame();
    } else if (verb == "http-wait" && args.size() == 1) {
        double s = 0;
        if (!parseDouble(args[0], s) || s < 0 || s > 600)
            return bad("http-wait needs a number of seconds from 0 to 600");
        // Requests held back by the game (icons go a few at a time) are sent by the completions of
        // those before them: those completions run here, so that one wait covers them all.
        network::HttpClient* client = network::HttpClient::getInstance();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
        bool done = client->waitForTransfers(s);
        while (done && client->backlog() > 0) {
            network::HttpClient::pump();
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            done = client->waitForTransfers(left > 0 ? left : 0);
        }
        if (!done) trace_.emit("http", "wait over after " + args[0] + " s with requests in flight");
        frame();
    } else if (verb == "resize" && args.size() == 1) {
        // The view changes size as a window, a turned phone or a browser page does: the engine
        // clamps what is out of its limits (logged), and the frame that follows lays the running
        // screen out again.
        const size_t x = args[0].find('x');
        long w = 0, h = 0;
        if (x == std::string::npos || !parseInt(args[0].substr(0, x), w) || !parseInt(args[0].substr(x + 1), h) ||
            w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX)
            return bad("resize needs WxH, two whole numbers of pixels");
        loop_.viewSizeChanged(int(w), int(h));
        frame();
    } else if (verb == "dump" && args.empty()) {
        trace_.print("dump", dumpNodeJson(d->getTargetScene()));
    } else if (verb == "screenshot" && args.size() == 1) {
        Renderer* r = d->getRenderer();
        d->drawScene();
        if (r == nullptr || !r->savePng(args[0])) return Failure{1, "cannot write the screenshot " + args[0]};
    } else {
        return bad("unknown command");
    }
    return std::nullopt;
}

void Runner::tearDown() {
    if (isBooted()) {
        DesktopHost& host = JniHelper::desktopHost();
        host.onCall = nullptr;
        host.onMissing = nullptr;
        Director* d = Director::getInstance();
        d->setSceneObserver(nullptr);
        d->setEndObserver(nullptr);
        // The last try for values kept in memory, while their trace lines can still be printed.
        UserDefault::getInstance()->flush();
        UserDefault::getInstance()->setObserver(nullptr);
        UserDefault::getInstance()->setFailureObserver(nullptr);
    }
    loop_.finish();
    std::fflush(stdout);
    setLogSink(nullptr);
    if (!tempDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempDir_, ec);
    }
}

// A regular file or a pipe, or stdin for "-"; a folder or a device (an endless /dev/zero) is no
// script.
std::optional<Failure> Runner::openScript() {
    if (opt_.script == "-") {
        script_ = &std::cin;
        return std::nullopt;
    }
    if (opt_.script.empty()) return std::nullopt;
    struct stat st;
    const bool usable = ::stat(opt_.script.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
    if (usable) scriptFile_.open(opt_.script, std::ios::binary);
    if (!usable || !scriptFile_) {
        const char* why = usable || ::stat(opt_.script.c_str(), &st) != 0 ? ""
                          : S_ISDIR(st.st_mode)                           ? ": it is a folder"
                                                                          : ": it is not a file";
        return Failure{2, "cannot read the script " + opt_.script + why};
    }
    script_ = &scriptFile_;
    return std::nullopt;
}

std::optional<Failure> Runner::checkDataDir() {
    if (opt_.dataDir.empty()) return std::nullopt;
    struct stat st;
    std::error_code ec;
    if (::stat(opt_.dataDir.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode)
                                               : !std::filesystem::create_directories(opt_.dataDir, ec))
        return Failure{2, "the data folder " + opt_.dataDir + " is not a folder" +
                              (ec ? " and cannot be made: " + ec.message() : std::string())};
    return std::nullopt;
}

std::optional<Failure> Runner::checkNetworkOptions() {
    if (!opt_.promoBase.empty() && game_.acceptPromoBase && !game_.acceptPromoBase(opt_.promoBase))
        return Failure{2, "--promo-base needs an https origin followed by \"/\", not \"" + opt_.promoBase + "\""};
    if (!opt_.caFile.empty()) {
        std::ifstream ca(opt_.caFile, std::ios::binary);
        std::string head(64, '\0');
        ca.read(head.data(), std::streamsize(head.size()));
        if (!ca && ca.gcount() == 0) return Failure{2, "cannot read the CA file " + opt_.caFile};
    }
    return std::nullopt;
}

// The game's boot with the run's host file, roots, recording audio, virtual clock and surface.
std::optional<Failure> Runner::bootGame() {
    BootConfig config = std::move(game_.boot);
    if (std::optional<Failure> f = readHostFile(config.host.methods)) return f;

    setLogSink([this](std::string_view m) { trace_.emit("log", std::string(m)); });
    std::string dataDir = opt_.dataDir;
    if (dataDir.empty()) {
        char pattern[] = "/tmp/solarsystem-run-XXXXXX";
        if (char* made = mkdtemp(pattern)) tempDir_ = dataDir = made;
    }
    config.virtualClockStart = opt_.hasStartTime ? opt_.startTime : kDefaultStartTime;
    config.writableDir = dataDir;
    if (!opt_.assetsDir.empty()) config.assetRoot = opt_.assetsDir;
    config.storeFile.clear();
    config.audio = std::make_unique<TracingAudioBackend>(trace_);
    // No --size: the game's design size.
    if (opt_.width > 0 && opt_.height > 0) {
        config.frameWidth = opt_.width;
        config.frameHeight = opt_.height;
    }
    config.softwareRenderer = true;
    if (!opt_.caFile.empty()) config.http.extraCaFile = opt_.caFile;
    if (opt_.parentalGate) config.parentalGate = true;
    boot(std::move(config));
    return std::nullopt;
}

// The trace's observers of the store, the host, HTTP, scenes and the end.
void Runner::observe() {
    UserDefault::getInstance()->setObserver([this](const std::string& key, const char* type, const std::string& value) {
        const bool isString = std::string(type) == "string";
        trace_.emit("store", "set " + key + " " + type + " " + (isString ? jsonQuote(value) : value));
    });
    UserDefault::getInstance()->setFailureObserver([this](const std::string& key, const std::string& reason) {
        trace_.emit("store", "failed " + key + " " + reason);
    });
    observeHost();
    setUpHttp();
    Director* d = Director::getInstance();
    if (opt_.pictureDensity > 0) d->setPictureDensity(opt_.pictureDensity);
    d->setSceneObserver([this](const char* how, Scene* scene, const std::string& transition) {
        std::string text = std::string(how) + " " + (scene ? scene->firstLayerName() : std::string("Scene"));
        if (!transition.empty()) text += " " + transition;
        trace_.emit("scene", text);
    });
    d->setEndObserver([this] { trace_.emit("end", endReason_); });
}

// Runs the script's commands until its end, a failing command or the engine's end; the status.
int Runner::runScript() {
    if (script_ == nullptr) return 0;
    std::string line;
    int number = 0;
    bool tooLong = false;
    while (!ended() && readScriptLine(*script_, line, tooLong)) {
        ++number;
        if (tooLong) {
            std::fprintf(stderr, "solarsystem: script line %d is longer than %zu bytes: \"%s\"\n", number,
                         kMaxScriptLine, lineStart(line).c_str());
            return 2;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::optional<Failure> f = command(line.substr(start));
        // A command that asked the engine to end: the frame in which it ends runs, then the run stops.
        if (!f && Director::getInstance()->isEndPending()) frame();
        std::fflush(stdout);
        if (f) {
            std::fprintf(stderr, "solarsystem: script line %d \"%s\": %s\n", number, line.c_str(), f->message.c_str());
            return f->status;
        }
    }
    return 0;
}

void Runner::runAutoplay() {
    const long n = std::lround(opt_.minutes * 60 * 60);
    for (long i = 0; i < n && !ended(); ++i) frame();
    // Values kept in memory while writing failed reach the file (and the trace) before the
    // bot's report, if writing works now.
    if (isBooted()) UserDefault::getInstance()->flush();
    std::fflush(stdout);
    if (game_.afterAutoplay) game_.afterAutoplay();
}

int Runner::run() {
    // Input first: a bad script, option or host file stops the run before the game starts.
    for (auto check : {&Runner::openScript, &Runner::checkDataDir, &Runner::checkNetworkOptions}) {
        if (std::optional<Failure> f = (this->*check)()) {
            std::fprintf(stderr, "solarsystem: %s\n", f->message.c_str());
            return f->status;
        }
    }
    if (std::optional<Failure> f = bootGame()) {
        std::fprintf(stderr, "solarsystem: %s\n", f->message.c_str());
        return f->status;
    }
    observe();
    loop_.launch();
    std::fflush(stdout);

    const int status = runScript();
    if (status == 0 && opt_.autoplay) runAutoplay();
    tearDown();
    return status;
}

}  // namespace

bool parseHeadlessOptions(int argc, char** argv, HeadlessOptions& out, std::string& error) {
    auto value = [&](int& i, const char* name, std::string& v) {
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return false;
        }
        v = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--trace") {
            out.trace = true;
        } else if (a == "--autoplay") {
            out.autoplay = true;
        } else if (a == "--size") {
            if (!value(i, "--size", v)) return false;
            const size_t x = v.find('x');
            long w = 0, h = 0;
            // The limits of every view size (Director::setFrameSize clamps a later change to them).
            if (x == std::string::npos || !parseInt(v.substr(0, x), w) || !parseInt(v.substr(x + 1), h) ||
                w < Director::kMinFrameSide || h < Director::kMinFrameSide || w > Director::kMaxFrameSide ||
                h > Director::kMaxFrameSide) {
                error = "--size needs WxH with 1 to 8192 pixels each, not \"" + v + "\"";
                return false;
            }
            out.width = int(w);
            out.height = int(h);
        } else if (a == "--data-dir") {
            if (!value(i, "--data-dir", out.dataDir)) return false;
        } else if (a == "--assets") {
            if (!value(i, "--assets", out.assetsDir)) return false;
        } else if (a == "--host") {
            if (!value(i, "--host", out.hostFile)) return false;
        } else if (a == "--script") {
            if (!value(i, "--script", out.script)) return false;
        } else if (a == "--start-time") {
            if (!value(i, "--start-time", v)) return false;
            if (!parseDouble(v, out.startTime) || out.startTime < 0 || out.startTime > kMaxStartTime) {
                error = "--start-time needs seconds since the epoch, not \"" + v + "\"";
                return false;
            }
            out.hasStartTime = true;
        } else if (a == "--promo-base") {
            if (!value(i, "--promo-base", out.promoBase)) return false;
            if (out.promoBase.empty()) {
                error = "--promo-base needs an address";
                return false;
            }
        } else if (a == "--parental-gate") {
            out.parentalGate = true;
        } else if (a == "--ca-file") {
            if (!value(i, "--ca-file", out.caFile)) return false;
            if (out.caFile.empty()) {
                error = "--ca-file needs a file";
                return false;
            }
        } else if (a == "--minutes") {
            if (!value(i, "--minutes", v)) return false;
            if (!parseDouble(v, out.minutes) || out.minutes < 0 || out.minutes > 100000) {
                error = "--minutes needs a number of minutes, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--picture-density") {
            if (!value(i, "--picture-density", v)) return false;
            if (v != "1" && v != "2" && v != "3") {
                error = "--picture-density needs 1, 2 or 3, not \"" + v + "\"";
                return false;
            }
            out.pictureDensity = v[0] - '0';
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    return true;
}

int runHeadless(Application& app, const HeadlessOptions& options, HeadlessGame game) {
    Runner runner(app, options, game);
    return runner.run();
}

}  // namespace engine
