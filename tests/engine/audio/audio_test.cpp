#include "engine/audio/AudioEngine.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Log.h"

namespace fs = std::filesystem;
using engine::AudioBackend;
using engine::LogCapture;
using engine::RecordingAudioBackend;
using engine::SimpleAudioEngine;
using State = RecordingAudioBackend::MusicState;

namespace {

using Lines = std::vector<std::string>;

// ---- recording backend ----

TEST(RecordingAudio, StateMachineAndCallText) {
    RecordingAudioBackend b;
    EXPECT_EQ(b.musicState(), State::Stopped);
    EXPECT_FLOAT_EQ(b.getBackgroundMusicVolume(), 1.0f);

    // Pause and resume with nothing playing change nothing, but are recorded.
    b.pauseBackgroundMusic();
    b.resumeBackgroundMusic();
    EXPECT_EQ(b.musicState(), State::Stopped);

    b.setBackgroundMusicVolume(0.9f);
    b.playBackgroundMusic("snd/bg.mp3", true);
    EXPECT_EQ(b.musicState(), State::Playing);
    EXPECT_TRUE(b.isBackgroundMusicPlaying());
    EXPECT_EQ(b.track(), "snd/bg.mp3");
    EXPECT_TRUE(b.loop());

    b.resumeBackgroundMusic();  // not paused: stays playing
    EXPECT_EQ(b.musicState(), State::Playing);
    b.pauseBackgroundMusic();
    EXPECT_EQ(b.musicState(), State::Paused);
    EXPECT_FALSE(b.isBackgroundMusicPlaying());
    b.pauseBackgroundMusic();  // already paused
    EXPECT_EQ(b.musicState(), State::Paused);
    b.resumeBackgroundMusic();
    EXPECT_EQ(b.musicState(), State::Playing);

    b.pauseBackgroundMusic();
    b.stopBackgroundMusic(false);
    EXPECT_EQ(b.musicState(), State::Stopped);
    b.resumeBackgroundMusic();  // a stopped track does not come back
    EXPECT_EQ(b.musicState(), State::Stopped);
    EXPECT_EQ(b.track(), "snd/bg.mp3");  // its data stays loaded

    b.playBackgroundMusic("snd/lumen/3.mp3", false);
    EXPECT_FALSE(b.loop());
    unsigned e1 = b.playEffect("snd/btn.mp3", false, 1.0f, 0.0f, 1.0f);
    unsigned e2 = b.playEffect("snd/get_item.mp3", false, 1.0f, 0.0f, 1.0f);
    EXPECT_NE(e1, 0u);
    EXPECT_NE(e2, 0u);
    EXPECT_NE(e1, e2);
    b.stopAllEffects();
    b.setBackgroundMusicVolume(0.25f);
    b.setBackgroundMusicVolume(1.5f);
    EXPECT_FLOAT_EQ(b.getBackgroundMusicVolume(), 1.0f);
    b.setBackgroundMusicVolume(-2.0f);
    EXPECT_FLOAT_EQ(b.getBackgroundMusicVolume(), 0.0f);
    b.setBackgroundMusicVolume(0.0f);

    EXPECT_EQ(b.calls(),
              (Lines{"pauseBackgroundMusic", "resumeBackgroundMusic", "setBackgroundMusicVolume 0.9",
                     "playBackgroundMusic snd/bg.mp3 loop", "resumeBackgroundMusic", "pauseBackgroundMusic",
                     "pauseBackgroundMusic", "resumeBackgroundMusic", "pauseBackgroundMusic", "stopBackgroundMusic",
                     "resumeBackgroundMusic", "playBackgroundMusic snd/lumen/3.mp3 once", "playEffect snd/btn.mp3",
                     "playEffect snd/get_item.mp3", "stopAllEffects", "setBackgroundMusicVolume 0.25",
                     "setBackgroundMusicVolume 1.5", "setBackgroundMusicVolume -2", "setBackgroundMusicVolume 0"}));
    b.clearCalls();
    EXPECT_TRUE(b.calls().empty());
}

// Asking for the track that is playing is recorded and keeps it playing; a paused or stopped one,
// or another track, starts from its beginning.
TEST(RecordingAudio, PlayingTheTrackThatPlaysKeepsIt) {
    RecordingAudioBackend b;
    b.playBackgroundMusic("snd/bg.mp3", true);
    EXPECT_EQ(b.trackStarts(), 1u);
    b.playBackgroundMusic("snd/bg.mp3", true);
    // trackStarts counts real starts, not requests: the five play calls in this test give the
    // counts 1, 1, 2, 3, 4.
    EXPECT_EQ(b.trackStarts(), 1u);
    EXPECT_EQ(b.musicState(), State::Playing);
    b.pauseBackgroundMusic();
    b.playBackgroundMusic("snd/bg.mp3", true);
    EXPECT_EQ(b.trackStarts(), 2u);
    EXPECT_EQ(b.musicState(), State::Playing);
    b.playBackgroundMusic("snd/bg2.mp3", true);
    EXPECT_EQ(b.trackStarts(), 3u);
    EXPECT_EQ(b.track(), "snd/bg2.mp3");
    b.stopBackgroundMusic(false);
    b.playBackgroundMusic("snd/bg2.mp3", true);
    EXPECT_EQ(b.trackStarts(), 4u);
    EXPECT_EQ(b.calls(), (Lines{"playBackgroundMusic snd/bg.mp3 loop", "playBackgroundMusic snd/bg.mp3 loop",
                                "pauseBackgroundMusic", "playBackgroundMusic snd/bg.mp3 loop",
                                "playBackgroundMusic snd/bg2.mp3 loop", "stopBackgroundMusic",
                                "playBackgroundMusic snd/bg2.mp3 loop"}));
}

// An effect's pitch, pan and gain show in its line when they are not the plain 1, 0, 1.
TEST(RecordingAudio, EffectLinesShowPitchPanAndGain) {
    RecordingAudioBackend b;
    struct Case {
        float pitch, pan, gain;
        const char* line;
    };
    for (const Case& c :
         {Case{1, 0, 1, "playEffect e.mp3"}, Case{1.2f, 0, 1, "playEffect e.mp3 pitch 1.2 pan 0 gain 1"},
          Case{1, -0.5f, 1, "playEffect e.mp3 pitch 1 pan -0.5 gain 1"},
          Case{1, 0, 0.25f, "playEffect e.mp3 pitch 1 pan 0 gain 0.25"}}) {
        b.clearCalls();
        b.playEffect("e.mp3", false, c.pitch, c.pan, c.gain);
        EXPECT_EQ(b.calls(), Lines{c.line});
    }
}

TEST(RecordingAudio, FileCheckLogsMissingFiles) {
    RecordingAudioBackend b;
    {
        // The capture ends with this block, so the one below starts empty.
        LogCapture logs;
        b.playBackgroundMusic("snd/none.mp3", true);  // no check set: nothing logged
        EXPECT_TRUE(logs.lines().empty());
    }
    const std::set<std::string> present = {"snd/bg.mp3", "snd/btn.mp3"};
    // The check holds present by reference, so files may be checked only while that set exists.
    b.setFileCheck([&](const std::string& p) { return present.count(p) > 0; });
    LogCapture logs;
    b.playBackgroundMusic("snd/bg.mp3", true);
    EXPECT_EQ(b.musicState(), State::Playing);
    b.playBackgroundMusic("snd/bgmoon.mp3", true);
    // A failed start still ends the track that was playing; the old music does not go on.
    EXPECT_EQ(b.musicState(), State::Stopped);
    EXPECT_NE(b.playEffect("snd/btn.mp3", false, 1, 0, 1), 0u);
    EXPECT_EQ(b.playEffect("snd/win.mp3", false, 1, 0, 1), 0u);
    // Music and effects log in the same form, one line for each failed call, and the two files
    // that are present log nothing.
    EXPECT_EQ(logs.lines(), (Lines{"audio: cannot open snd/bgmoon.mp3", "audio: cannot open snd/win.mp3"}));
    EXPECT_EQ(b.calls().back(), "playEffect snd/win.mp3");  // still recorded
}

TEST(SimpleAudio, ForwardsToTheInstalledBackend) {
    auto owned = std::make_unique<RecordingAudioBackend>();
    // The raw pointer is taken before ownership moves to the engine. It is good only until the
    // next setBackend call replaces the backend.
    RecordingAudioBackend* rec = owned.get();
    SimpleAudioEngine::setBackend(std::move(owned));
    ASSERT_EQ(SimpleAudioEngine::backend(), rec);
    SimpleAudioEngine* a = SimpleAudioEngine::getInstance();
    EXPECT_EQ(a, SimpleAudioEngine::getInstance());

    a->setBackgroundMusicVolume(0.9f);
    a->playBackgroundMusic("snd/bg2.mp3", true);
    EXPECT_TRUE(a->isBackgroundMusicPlaying());
    a->pauseBackgroundMusic();
    EXPECT_FALSE(a->isBackgroundMusicPlaying());
    a->resumeBackgroundMusic();
    EXPECT_NE(a->playEffect("snd/get_rock.mp3"), 0u);
    a->stopAllEffects();
    a->stopBackgroundMusic();
    // The volume belongs to the backend and not to a track, so it outlasts the stop.
    EXPECT_FLOAT_EQ(a->getBackgroundMusicVolume(), 0.9f);
    a->playBackgroundMusic("snd/bg.mp3");  // the default is once
    {
        LogCapture logs;
        // A null path is logged and goes no further: the list of recorded calls below has no line
        // for either of these two.
        a->playBackgroundMusic(nullptr, true);
        EXPECT_EQ(a->playEffect(nullptr), 0u);
        EXPECT_EQ(logs.lines().size(), 2u);
    }
    EXPECT_EQ(rec->calls(), (Lines{"setBackgroundMusicVolume 0.9", "playBackgroundMusic snd/bg2.mp3 loop",
                                   "pauseBackgroundMusic", "resumeBackgroundMusic", "playEffect snd/get_rock.mp3",
                                   "stopAllEffects", "stopBackgroundMusic", "playBackgroundMusic snd/bg.mp3 once"}));

    // Null puts a fresh recording backend back.
    SimpleAudioEngine::setBackend(nullptr);
    // The backend that rec pointed to has been replaced, so from here on the test asks backend()
    // and no longer uses rec.
    ASSERT_NE(SimpleAudioEngine::backend(), nullptr);
    EXPECT_NE(dynamic_cast<RecordingAudioBackend*>(SimpleAudioEngine::backend()), nullptr);
    // The engine object is the same as before but now answers for the new backend, where nothing
    // was started.
    EXPECT_FALSE(a->isBackgroundMusicPlaying());
}

// ---- SDL2_mixer backend on the dummy audio driver ----

void writeWav(const std::string& path, int seconds10ths, double hz) {
    const uint32_t rate = 22050;
    // Multiplies before dividing so that the tenths survive integer arithmetic: 5 tenths give
    // 22050 * 5 / 10 = 11025 samples, which is 22050 bytes of data.
    const uint32_t samples = rate * static_cast<uint32_t>(seconds10ths) / 10;
    std::vector<int16_t> pcm(samples);
    // A sine of amplitude 12000, well inside the 16-bit limit of 32767, so no sample overflows.
    for (uint32_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * hz * i / rate));
    // WAV numbers are little-endian. Writing them byte by byte gives that order on any machine.
    auto u32 = [](std::ofstream& o, uint32_t v) {
        for (int k = 0; k < 4; ++k) o.put(static_cast<char>((v >> (8 * k)) & 0xff));
    };
    auto u16 = [](std::ofstream& o, uint16_t v) {
        o.put(static_cast<char>(v & 0xff));
        o.put(static_cast<char>(v >> 8));
    };
    std::ofstream o(path, std::ios::binary);
    const uint32_t dataBytes = samples * 2;
    o.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the format chunk and 8 of the
    // data header make 36, plus the samples.
    u32(o, 36 + dataBytes);
    o.write("WAVEfmt ", 8);
    // The format fields that follow take 16 bytes: 2 + 2 + 4 + 4 + 2 + 2.
    u32(o, 16);
    u16(o, 1);  // PCM
    u16(o, 1);  // mono
    u32(o, rate);
    // Bytes per second, at two bytes for each mono sample.
    u32(o, rate * 2);
    // Bytes per sample frame, followed by bits per sample; both must agree with the int16_t data.
    u16(o, 2);
    u16(o, 16);
    o.write("data", 4);
    u32(o, dataBytes);
    o.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(dataBytes));
}

// Gives each test a temporary directory with a half-second tone and a mixer backend that looks for
// its files there.
class MixerAudio : public testing::Test {
protected:
    void SetUp() override {
        // Lets the tests run without a sound card. The last argument leaves a driver already set
        // in the environment alone, and the variable must be in place before the backend opens the
        // audio device.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::string tmpl = (fs::temp_directory_path() / "audio-test-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in tmpl, so dir_ is copied only
        // afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        writeWav(dir_ + "/tone.wav", 5, 440.0);
        // Paths are resolved against the test directory, as the game's are against the assets.
        backend_ = engine::createMixerAudioBackend([this](const std::string& p) { return dir_ + "/" + p; });
    }
    void TearDown() override {
        // The backend goes first, so that it is done with its files before their directory is
        // deleted.
        backend_.reset();
        fs::remove_all(dir_);
    }
    std::string dir_;
    std::unique_ptr<AudioBackend> backend_;
};

TEST_F(MixerAudio, PlaysAGeneratedWavAsMusicAndAsEffect) {
    LogCapture logs;
    AudioBackend& b = *backend_;
    b.setBackgroundMusicVolume(0.9f);
    // The tone lasts only half a second; looping it keeps the playing checks from depending on how
    // fast the test runs.
    b.playBackgroundMusic("tone.wav", true);
    EXPECT_TRUE(b.isBackgroundMusicPlaying());
    b.pauseBackgroundMusic();
    EXPECT_FALSE(b.isBackgroundMusicPlaying());
    b.resumeBackgroundMusic();
    EXPECT_TRUE(b.isBackgroundMusicPlaying());
    EXPECT_FLOAT_EQ(b.getBackgroundMusicVolume(), 0.9f);

    unsigned a = b.playEffect("tone.wav", false, 1.0f, 0.0f, 1.0f);
    unsigned c = b.playEffect("tone.wav", false, 2.0f, -1.0f, 0.5f);  // cached; pitch ignored
    EXPECT_NE(a, 0u);
    EXPECT_NE(c, 0u);
    EXPECT_NE(a, c);
    // More simultaneous effects than the first channel allotment.
    for (int i = 0; i < 20; ++i) EXPECT_NE(b.playEffect("tone.wav", true, 1, 0.5f, 1), 0u) << i;
    // The twenty effects above loop and would not end by themselves.
    b.stopAllEffects();

    // With false the track stays loaded, yet resume must not bring it back; only a new play does.
    b.stopBackgroundMusic(false);
    EXPECT_FALSE(b.isBackgroundMusicPlaying());
    b.resumeBackgroundMusic();
    EXPECT_FALSE(b.isBackgroundMusicPlaying());
    b.playBackgroundMusic("tone.wav", true);  // kept loaded: plays again
    EXPECT_TRUE(b.isBackgroundMusicPlaying());
    b.stopBackgroundMusic(true);
    EXPECT_FALSE(b.isBackgroundMusicPlaying());
    // Other log lines are allowed here; only a failure to open or play, worded with "cannot",
    // counts against the test.
    for (const auto& l : logs.lines()) EXPECT_EQ(l.find("cannot"), std::string::npos) << l;
}

TEST_F(MixerAudio, PlaysAnMp3MadeWithLame) {
    // The encoder is an optional tool, so a machine without it skips the test instead of failing
    // it.
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
    std::string cmd = "lame --quiet '" + dir_ + "/tone.wav' '" + dir_ + "/tone.mp3'";
    // A nonzero exit status means that there is no MP3 to play, so the test stops here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    LogCapture logs;
    backend_->playBackgroundMusic("tone.mp3", true);
    EXPECT_TRUE(backend_->isBackgroundMusicPlaying());
    EXPECT_NE(backend_->playEffect("tone.mp3", false, 1, 0, 1), 0u);
    for (const auto& l : logs.lines()) EXPECT_EQ(l.find("cannot"), std::string::npos) << l;
}

TEST_F(MixerAudio, MissingAndGarbageFilesAreLoggedByName) {
    {
        std::ofstream o(dir_ + "/garbage.wav", std::ios::binary);
        // Repeatable noise: the low bytes run 00, EF, DE, CD and so on, which is no RIFF header
        // despite the file's name. The block closes the stream, so the bytes are on disk before
        // anything reads them.
        for (int i = 0; i < 4096; ++i) o.put(static_cast<char>((i * 7919) & 0xff));
    }
    {
        std::ofstream o(dir_ + "/text.ogg", std::ios::binary);
        o << "this is not a sound at all\n";
    }
    AudioBackend& b = *backend_;
    b.playBackgroundMusic("tone.wav", true);
    // The first bad file needs a running track to replace; the later ones start from silence.
    ASSERT_TRUE(b.isBackgroundMusicPlaying());

    // The same noise under another extension, so that the outcome does not hang on the file name.
    fs::copy_file(dir_ + "/garbage.wav", dir_ + "/garbage.mp3");
    // A folder is no sound; a FIFO nobody writes to would block the game in open() for ever.
    fs::create_directory(dir_ + "/folder.mp3");
    ASSERT_EQ(mkfifo((dir_ + "/fifo.wav").c_str(), 0600), 0);
    // Covers a file that does not exist, contents that are not sound, and paths that exist but are
    // not regular files.
    for (const char* file : {"snd/missing.mp3", "garbage.wav", "text.ogg", "garbage.mp3", "folder.mp3", "fifo.wav"}) {
        SCOPED_TRACE(file);
        LogCapture logs;
        b.playBackgroundMusic(file, true);
        EXPECT_FALSE(b.isBackgroundMusicPlaying());  // the old track was replaced
        EXPECT_EQ(b.playEffect(file, false, 1, 0, 1), 0u);
        // One line from the music call and one from the effect call. The capture is made anew for
        // each file, so earlier lines do not count.
        ASSERT_EQ(logs.lines().size(), 2u);
        for (const auto& l : logs.lines()) {
            // rfind with position 0 matches only at the start, so this tests the prefix. The
            // message names the path as the caller gave it, and the next check looks for the
            // resolved one too.
            EXPECT_EQ(l.rfind(std::string("audio: cannot open ") + file, 0), 0u) << l;
            EXPECT_NE(l.find(dir_ + "/" + file), std::string::npos) << l;
        }
    }
    // The backend still works afterwards.
    b.playBackgroundMusic("tone.wav", false);
    EXPECT_TRUE(b.isBackgroundMusicPlaying());
}

}  // namespace

namespace {

// An endless run keeps a bounded history: the recent calls in order, counters over all of them.
TEST(RecordingBackend, KeepsABoundedRecentHistoryAndCountsEverything) {
    RecordingAudioBackend rec;
    // Enough calls to overrun the history several times. The check on the last call needs n to be
    // odd, so that the last index is even and ends with stopAllEffects; this holds while kHistory
    // is even.
    const size_t n = 5 * RecordingAudioBackend::kHistory + 17;
    for (size_t i = 0; i < n; ++i) {
        rec.playEffect("snd/" + std::to_string(i) + ".mp3", false, 1.0f, 0.0f, 1.0f);
        // Runs for every even i, so (n + 1) / 2 times. If kHistory were 100, n would be 517, with
        // 259 stops and 776 calls in all.
        if (i % 2 == 0) rec.stopAllEffects();
    }
    const auto& calls = rec.calls();
    // The length may lie anywhere from kHistory up to just below twice that, which leaves the
    // backend free to drop old lines in batches.
    EXPECT_GE(calls.size(), RecordingAudioBackend::kHistory);
    EXPECT_LT(calls.size(), 2 * RecordingAudioBackend::kHistory);
    EXPECT_EQ(calls.back(), "stopAllEffects");
    EXPECT_EQ(calls[calls.size() - 2], "playEffect snd/" + std::to_string(n - 1) + ".mp3");
    EXPECT_EQ(rec.callCount(), n + (n + 1) / 2);
    EXPECT_EQ(rec.callCount("playEffect"), n);
    EXPECT_EQ(rec.callCount("stopAllEffects"), (n + 1) / 2);
    EXPECT_EQ(rec.callCount("playBackgroundMusic"), 0u);
    rec.clearCalls();
    EXPECT_TRUE(rec.calls().empty());
    // clearCalls empties the list of lines only; the counters go on from where they were.
    EXPECT_EQ(rec.callCount("playEffect"), n);
}

}  // namespace

// Stopping every effect but one: the spared effect is named; an id the backend never gave (or one
// already stopped) spares nothing, so the call is a plain stop of everything.
TEST(RecordingAudio, StopAllEffectsButOneSparesOnlyThatOne) {
    RecordingAudioBackend b;
    const unsigned tip = b.playEffect("snd/moontips.mp3", false, 1.0f, 0.0f, 1.0f);
    const unsigned click = b.playEffect("snd/btn.mp3", false, 1.0f, 0.0f, 1.0f);
    b.stopAllEffectsBut(click);
    b.stopAllEffectsBut(click);  // still playing
    b.stopAllEffectsBut(tip);    // stopped by the first call: everything stops
    b.stopAllEffectsBut(click);  // stopped by the call before
    b.stopAllEffectsBut(0);
    EXPECT_EQ(b.calls(),
              (Lines{"playEffect snd/moontips.mp3", "playEffect snd/btn.mp3", "stopAllEffects but snd/btn.mp3",
                     "stopAllEffects but snd/btn.mp3", "stopAllEffects", "stopAllEffects", "stopAllEffects"}));
}

#if SOLAR_MIXER_AT_RUN_TIME
// SDL2_mixer (and the decoder libraries it brings) is in the process only once a mixer backend is
// made: a process that never plays through the mixer (the headless runner, the tests) never loads it.
TEST(MixerLoading, SdlMixerIsOpenedByTheMixerBackendAlone) {
    const auto opened = [] {
        void* lib = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOLOAD | RTLD_LAZY);
        if (lib) dlclose(lib);
        return lib != nullptr;
    };
    // Run alone (as ctest runs each test): no earlier test of the process made a mixer backend.
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    // (This test, running and not yet failed, counts as successful.)
    if (run.successful_test_count() + run.failed_test_count() + run.skipped_test_count() > 1)
        GTEST_SKIP() << "earlier tests of this process may have loaded SDL2_mixer";
    EXPECT_FALSE(opened());
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    RecordingAudioBackend recording;
    recording.playBackgroundMusic("snd/bg.mp3", true);
    EXPECT_FALSE(opened());
    auto mixer = engine::createMixerAudioBackend();
    ASSERT_TRUE(mixer->open());  // waits for the loading the backend started, if not done
    EXPECT_TRUE(opened());
    mixer->setBackgroundMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(mixer->getBackgroundMusicVolume(), 0.5f);
}
#endif
