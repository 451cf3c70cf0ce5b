// Latency of whole dictations through the real application on a private desktop (the end-to-end
// test's set-up), timed from outside: the hotkey press and release, the capture stream opening in
// the sound server, the application's log lines as they appear, and the field's own report of its
// text. The same dictations run twice: with the recogniser on this computer, then with the user's
// setting choosing a stand-in transcription server on 127.0.0.1 that answers after 200 ms. Also the
// recogniser's real-time factor on one core (bench_speech pinned to CPU 0), the idle application's
// CPU use over 60 s and its memory when ready and after 100 dictations (on this computer).
//
// The first-word case: speech that starts at the very moment of the press (the sample, cut to begin
// where its speech begins, is played into the sink and the hotkey goes down as its sound reaches the
// microphone's source), 20 presses with a player playing and 20 with none; a press counts when the raw transcript begins with the word that
// a dictation of the same speech, with the microphone already open, begins with.
//
//   bench_e2e [OUTPUT.json] [--dictations N] [--memory-dictations N] [--first-word N] [--idle SECONDS]
//             [--parlune PATH] [--no-server] [--smaps FOLDER]
//
// --dictations: timed dictations per recogniser (20); --memory-dictations: dictations on this
// computer's recogniser, all cases together, after which the memory is read (100); --first-word:
// presses per media case (20); --parlune: the application to run (another build of it); --no-server:
// no transcription-server case (for builds that have no such setting); --smaps: copies of the
// application's /proc/PID/smaps when ready and after the dictations, as ready.smaps and
// after-dictations.smaps in FOLDER (bench/smaps_table.py sums them up by component).
//
// Writes one JSON object of figures (medians over the dictations) to OUTPUT.json (default
// e2e-latency.json) and prints it.

#include "e2e/dictation/DictationDesktop.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

const std::string cleaned = "I'll send the report to the whole team on Friday morning.";
const std::string sample = std::string(PARLUNE_SAMPLES_DIR) + "/sample-1.wav";
// The first-word case's speech: "My brother moved to London ...", whose first word the language
// model does not put back by itself when it is cut off (as it does with "I" before "will send").
const std::string firstWordSample = std::string(PARLUNE_SAMPLES_DIR) + "/sample-2.wav";
// What the stand-in transcription server hears in the sample, in a wording the on-device recogniser
// never gives ("I will ..."), so a transcript from it cannot pass for the server's.
const std::string serverTranscript = "I'll send the report to the whole team on Friday morning.";
constexpr auto serverDelay = std::chrono::milliseconds(200);
constexpr auto settle = std::chrono::seconds(5);

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

nlohmann::json summary(const std::vector<double>& values) {
    if (values.empty()) return nullptr;
    return {{"median", median(values)}, {"min", *std::min_element(values.begin(), values.end())},
            {"max", *std::max_element(values.begin(), values.end())}, {"runs", values.size()}};
}

// utime + stime of a process, in seconds.
double cpuSeconds(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A copy of the process's memory map with each mapping's resident size, when a folder is given.
void keepMemoryMap(int pid, const std::string& folder, const std::string& name) {
    if (folder.empty()) return;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps", std::ios::binary);
    std::ofstream(folder + "/" + name, std::ios::binary) << in.rdbuf();
}

double residentMegabytes(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

struct Figures {
    std::vector<double> pressToMicrophoneOpen;
    std::vector<double> releaseToTranscript;
    std::vector<double> transcriptToCleaned;
    std::vector<double> cleanedToVisible;
    std::vector<double> injectingToVisible;
    std::vector<double> releaseToVisible;
};

// The raw transcript of the dictation whose lines start at `from`; none when it did not come.
std::optional<std::string> rawTranscript(const LineWatcher& log, std::size_t from, std::chrono::milliseconds bound) {
    const auto line = log.waitForPrefix("📝 Raw transcription (", bound, from);
    if (!line) return std::nullopt;
    const std::string text = log.lines()[*line].text;
    const auto colon = text.find("): ");
    return colon == std::string::npos ? std::string() : text.substr(colon + 3);
}

// The first word, lower-case, without punctuation.
std::string firstWord(const std::string& text) {
    std::string word;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) break;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return word;
}

// A copy of a 16-bit PCM WAV file that begins where its speech begins (the first 10 ms window
// louder than `threshold`, less 10 ms); "" when the file is not one.
std::string speechFromOnset(const std::string& wav, const std::string& folder, double& cutSeconds) {
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return "";
    auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes.data() + at, 2);
        return value;
    };
    std::size_t format = 0;
    std::size_t data = 0;
    std::size_t dataSize = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t size = u32(at + 4);
        if (bytes.compare(at, 4, "fmt ") == 0) format = at + 8;
        if (bytes.compare(at, 4, "data") == 0) {
            data = at + 8;
            dataSize = std::min(size, bytes.size() - data);
            break;
        }
        at += 8 + size + (size % 2);
    }
    if (format == 0 || data == 0 || u16(format) != 1 || u16(format + 14) != 16) return "";
    const std::size_t channels = u16(format + 2);
    const std::size_t rate = u32(format + 4);
    const std::size_t frameBytes = 2 * channels;
    const std::size_t window = rate / 100;
    constexpr int threshold = DictationDesktop::speechOnsetThreshold;
    std::size_t onset = 0;
    for (std::size_t frame = 0; (frame + window) * frameBytes <= dataSize; frame += window) {
        bool loud = false;
        for (std::size_t i = frame * channels; i < (frame + window) * channels && !loud; ++i) {
            std::int16_t value = 0;
            std::memcpy(&value, bytes.data() + data + 2 * i, 2);
            loud = std::abs(static_cast<int>(value)) > threshold;
        }
        if (loud) {
            onset = frame > window ? frame - window : 0;
            break;
        }
    }
    cutSeconds = static_cast<double>(onset) / static_cast<double>(rate);
    const std::size_t cut = onset * frameBytes;
    std::string out = bytes.substr(0, data) + bytes.substr(data + cut, dataSize - cut);
    const std::uint32_t newData = static_cast<std::uint32_t>(dataSize - cut);
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    std::memcpy(out.data() + data - 4, &newData, 4);
    const std::string path = folder + "/speech-from-onset.wav";
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

// The time of the first line from `from` on that starts with `prefix`.
std::optional<Clock::time_point> seen(const LineWatcher& watcher, const std::string& prefix, std::size_t from) {
    auto index = watcher.waitForPrefix(prefix, 30s, from);
    if (!index) return std::nullopt;
    return watcher.lines()[*index].at;
}

// One dictation; adds its figures. False when a step did not come.
// With `trace`, prints the application's lines with their time since the press.
// With `transcript`, the raw transcript must be that text.
bool measureOne(DictationDesktop& desktop, const std::string& expected, bool mediaPlaying, Figures& figures, bool trace,
                const std::optional<std::string>& transcriptText, const std::string& speech = sample) {
    const std::size_t logMark = desktop.log().count();
    const auto dictated = desktop.dictate(speech);
    if (!dictated) {
        std::cerr << "the microphone did not open or the speech could not be played\n";
        return false;
    }
    const auto pressed = dictated->pressed;
    const auto openedAt = dictated->microphoneOpened;
    const auto released = dictated->released;
    std::optional<Clock::time_point> visible;
    holdsWithin(
        [&] {
            if (desktop.fieldText() != expected) return false;
            visible = Clock::now();
            return true;
        },
        30s);
    const auto transcript = seen(desktop.log(), "📝 Raw transcription (", logMark);
    const auto result = seen(desktop.log(), "✅ Processed result: ", logMark);
    const auto injecting = seen(desktop.log(), "💉 Injecting processed text", logMark);
    if (!visible || !transcript || !result || !injecting) {
        std::cerr << "the dictation did not arrive in the field: " << desktop.fieldText().value_or("") << "\n";
        return false;
    }
    if (transcriptText) {
        if (const auto failed = desktop.log().waitForPrefix("⚠️ Transcription server", 0ms, logMark)) {
            std::cerr << "the on-device transcript was used: " << desktop.log().lines()[*failed].text << "\n";
            return false;
        }
        const auto line = desktop.log().waitForPrefix("📝 Raw transcription (", 0ms, logMark);
        const std::string text = desktop.log().lines()[*line].text;
        if (!text.ends_with("): " + *transcriptText)) {
            std::cerr << "the raw transcript is not the server's: " << text << "\n";
            return false;
        }
    }
    if (trace) {
        const auto lines = desktop.log().lines();
        for (std::size_t i = logMark; i < lines.size(); ++i) {
            std::cerr << "  +" << static_cast<long>(milliseconds(lines[i].at - pressed)) << " ms  " << lines[i].text << "\n";
        }
        std::cerr << "  microphone open at +" << static_cast<long>(milliseconds(openedAt - pressed)) << " ms, released at +"
                  << static_cast<long>(milliseconds(released - pressed)) << " ms, visible at +"
                  << static_cast<long>(milliseconds(*visible - pressed)) << " ms\n";
    }
    figures.pressToMicrophoneOpen.push_back(milliseconds(openedAt - pressed));
    figures.releaseToTranscript.push_back(milliseconds(*transcript - released));
    figures.transcriptToCleaned.push_back(milliseconds(*result - *transcript));
    figures.cleanedToVisible.push_back(milliseconds(*visible - *result));
    figures.injectingToVisible.push_back(milliseconds(*visible - *injecting));
    figures.releaseToVisible.push_back(milliseconds(*visible - released));
    // The next dictation starts from a quiet application: the media resumed, the tracker started.
    if (mediaPlaying) holdsWithin([&] { return desktop.player()->status() == "Playing"; }, 10s);
    desktop.log().waitForPrefix("📖 DiffTracker: started", 10s, logMark);
    return true;
}

// The recogniser's real-time factor on one core, from bench_speech pinned to CPU 0.
nlohmann::json realTimeFactor() {
    const auto run = runProcess({"/usr/bin/taskset", "-c", "0", PARLUNE_BENCH_SPEECH, "--benchmark_filter=BM_RealTimeFactor",
                                 "--benchmark_format=json"},
                                {}, 300s);
    const auto report = nlohmann::json::parse(run.standardOutput, nullptr, false);
    if (!report.is_object()) return {{"error", run.standardError}};
    nlohmann::json figures = nlohmann::json::array();
    for (const auto& benchmark : report["benchmarks"]) {
        figures.push_back({{"recording", benchmark.value("label", "")}, {"rtf", benchmark.value("rtf", -1.0)},
                           {"rtf_cpu", benchmark.value("rtf_cpu", -1.0)}, {"final_ms", benchmark.value("final_ms", -1.0)}});
    }
    return figures;
}

// A fresh field for the dictations; false when it was not focused.
bool startField(DictationDesktop& desktop, std::string& expected) {
    expected = "Notes: ";
    if (desktop.startField(expected)) return true;
    std::cerr << "the field was not focused\n";
    return false;
}

// `dictations` dictations into the field, half of them with a player playing, half with none. False
// when one did not come.
bool dictateAll(DictationDesktop& desktop, std::string& expected, int dictations, Figures& playing, Figures& quiet,
                std::vector<double>* rssAfterEach, const std::optional<std::string>& transcriptText, int traced = 2) {
    for (int run = 0; run < dictations; ++run) {
        const bool withMedia = run % 2 == 0;
        if (desktop.player()) desktop.player()->setStatus(withMedia ? "Playing" : "Paused");
        expected += cleaned;
        if (!measureOne(desktop, expected, withMedia, withMedia ? playing : quiet, run < traced, transcriptText)) return false;
        if (rssAfterEach) rssAfterEach->push_back(residentMegabytes(desktop.applicationPid()));
        std::cerr << "dictation " << run + 1 << " of " << dictations << " done\n";
    }
    return true;
}

// Presses whose speech starts at the very moment of the press, in one media case.
struct FirstWords {
    int presses = 0;
    int recognised = 0;
    std::vector<double> pressToMicrophoneOpen;
    std::vector<std::string> transcripts;
};

// One press with speech from the press; adds what came of it. False when the speech could not be
// played.
bool firstWordPress(DictationDesktop& desktop, std::string& expected, const std::string& wav, bool mediaPlaying,
                    const std::string& word, FirstWords& outcome) {
    const std::size_t logMark = desktop.log().count();
    const auto dictated = desktop.dictateFromPress(wav);
    if (!dictated) {
        std::cerr << "the speech could not be played\n";
        return false;
    }
    ++outcome.presses;
    if (dictated->microphoneOpenSeen) outcome.pressToMicrophoneOpen.push_back(milliseconds(dictated->microphoneOpened - dictated->pressed));
    const auto transcript = rawTranscript(desktop.log(), logMark, 20s);
    outcome.transcripts.push_back(transcript.value_or("(none)"));
    if (transcript && firstWord(*transcript) == word) ++outcome.recognised;
    // Whatever came of it, the next press starts from a quiet application and the field as it is.
    if (transcript && desktop.waitForFieldText(expected + cleaned, 20s)) {
        expected += cleaned;
        if (mediaPlaying) holdsWithin([&] { return desktop.player()->status() == "Playing"; }, 10s);
        desktop.log().waitForPrefix("📖 DiffTracker: started", 10s, logMark);
    } else {
        std::this_thread::sleep_for(2s);
        expected = desktop.fieldText().value_or(expected);
    }
    return true;
}

nlohmann::json firstWordsFigures(const FirstWords& outcome) {
    return {{"presses", outcome.presses},
            {"first_word_recognised", outcome.recognised},
            {"press_to_microphone_open", summary(outcome.pressToMicrophoneOpen)},
            {"raw_transcripts", outcome.transcripts}};
}

nlohmann::json merged(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return summary(all);
}

int number(const char* text, int least) {
    try {
        return std::max(least, std::stoi(text));
    } catch (const std::exception&) {
        std::cerr << "not a number: " << text << "; " << least << " is used\n";
        return least;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string output = "e2e-latency.json";
    std::string binary = PARLUNE_BINARY;
    int dictations = 20;
    int memoryDictations = 100;
    int firstWordPresses = 20;
    int idleSeconds = 60;
    bool withServer = true;
    std::string smapsFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool valued = i + 1 < argc;
        if (argument == "--dictations" && valued) {
            dictations = number(argv[++i], 2);
        } else if (argument == "--memory-dictations" && valued) {
            memoryDictations = number(argv[++i], 0);
        } else if (argument == "--first-word" && valued) {
            firstWordPresses = number(argv[++i], 0);
        } else if (argument == "--idle" && valued) {
            idleSeconds = number(argv[++i], 1);
        } else if (argument == "--parlune" && valued) {
            binary = std::filesystem::absolute(argv[++i]).string();
        } else if (argument == "--smaps" && valued) {
            smapsFolder = argv[++i];
            std::filesystem::create_directories(smapsFolder);
        } else if (argument == "--no-server") {
            withServer = false;
        } else if (argument.starts_with("--")) {
            std::cerr << "unknown option " << argument << "\n";
            return 2;
        } else {
            output = argument;
        }
    }
    if (::access(binary.c_str(), X_OK) != 0) {
        std::cerr << binary << " is not a program\n";
        return 2;
    }
    std::cerr << "timing " << binary << "\n";

    TemporaryFolder scratch;
    double speechCutSeconds = 0;
    const std::string fromOnset = speechFromOnset(firstWordSample, scratch.path(), speechCutSeconds);
    if (fromOnset.empty()) {
        std::cerr << firstWordSample << " is not a 16-bit PCM WAV file\n";
        return 1;
    }

    // The recogniser on this computer.
    Figures playing;
    Figures quiet;
    Figures filler;
    FirstWords firstWordsPlaying;
    FirstWords firstWordsQuiet;
    std::string referenceTranscript;
    std::vector<double> rssAfterEach;
    double rssAtStart = -1;
    double rss = -1;
    double rssAfterIdle = -1;
    double idleCpu = -1;
    int done = 0;
    {
        DictationDesktop desktop({.gatewayListens = true, .cleanedText = cleaned, .playerPlaying = true, .binary = binary});
        if (!desktop.problem().empty()) {
            std::cerr << desktop.problem() << "\n";
            return 1;
        }
        if (!desktop.startApplication()) {
            std::cerr << "the application did not become ready\n";
            return 1;
        }
        // Read once start-up has settled, as after the dictations.
        std::this_thread::sleep_for(settle);
        rssAtStart = residentMegabytes(desktop.applicationPid());
        keepMemoryMap(desktop.applicationPid(), smapsFolder, "ready.smaps");
        std::string expected;
        if (!startField(desktop, expected)) return 1;
        if (!dictateAll(desktop, expected, dictations, playing, quiet, &rssAfterEach, std::nullopt)) return 1;
        done += dictations;

        // The first-word case's speech with the microphone open before it begins.
        if (firstWordPresses > 0) {
            Figures reference;
            desktop.player()->setStatus("Paused");
            expected += cleaned;
            const std::size_t logMark = desktop.log().count();
            if (!measureOne(desktop, expected, false, reference, false, std::nullopt, firstWordSample)) return 1;
            referenceTranscript = rawTranscript(desktop.log(), logMark, 0ms).value_or("");
            rssAfterEach.push_back(residentMegabytes(desktop.applicationPid()));
            ++done;
            std::cerr << "the first-word case's speech, the microphone open: " << referenceTranscript << "\n";
        }

        const std::string word = firstWord(referenceTranscript);
        for (const bool withMedia : {true, false}) {
            for (int press = 0; press < firstWordPresses; ++press) {
                desktop.player()->setStatus(withMedia ? "Playing" : "Paused");
                if (!firstWordPress(desktop, expected, fromOnset, withMedia, word, withMedia ? firstWordsPlaying : firstWordsQuiet)) return 1;
                rssAfterEach.push_back(residentMegabytes(desktop.applicationPid()));
                ++done;
                std::cerr << "speech from the press " << press + 1 << " of " << firstWordPresses << (withMedia ? " (player playing): " : " (no media): ")
                          << (withMedia ? firstWordsPlaying : firstWordsQuiet).transcripts.back() << "\n";
            }
        }

        // More of the same dictations, untimed, until the memory is read.
        if (memoryDictations > done) {
            if (!dictateAll(desktop, expected, memoryDictations - done, filler, filler, &rssAfterEach, std::nullopt, 0)) return 1;
            done = memoryDictations;
        }
        // Read once the last dictation has settled (its text pasted, its memory given back if the
        // application does so when quiet).
        std::this_thread::sleep_for(settle);
        rss = residentMegabytes(desktop.applicationPid());
        keepMemoryMap(desktop.applicationPid(), smapsFolder, "after-dictations.smaps");

        desktop.player()->setStatus("Paused");
        const double cpuBefore = cpuSeconds(desktop.applicationPid());
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        idleCpu = (cpuSeconds(desktop.applicationPid()) - cpuBefore) / idleSeconds * 100.0;
        rssAfterIdle = residentMegabytes(desktop.applicationPid());
    }

    // The same dictations with the final transcript from a transcription server that answers after
    // 200 ms; the recogniser on this computer still runs during the recording.
    Figures serverPlaying;
    Figures serverQuiet;
    std::size_t serverRequests = 0;
    // A build without the server setting fails here; the figures above are written all the same.
    bool serverCaseDone = false;
    if (withServer) {
        std::cerr << "with a transcription server answering after " << serverDelay.count() << " ms\n";
        DictationDesktop desktop({.gatewayListens = true,
                                  .cleanedText = cleaned,
                                  .playerPlaying = true,
                                  .transcriptionText = serverTranscript,
                                  .transcriptionDelay = serverDelay,
                                  .binary = binary});
        std::string expected;
        if (!desktop.problem().empty()) {
            std::cerr << desktop.problem() << "\n";
        } else if (!desktop.startApplication()) {
            std::cerr << "the application did not become ready (transcription server case)\n";
        } else if (startField(desktop, expected) &&
                   dictateAll(desktop, expected, dictations, serverPlaying, serverQuiet, nullptr, serverTranscript)) {
            serverCaseDone = true;
        }
        for (const auto& request : desktop.transcriptionRequests()) {
            if (request.method == "POST") ++serverRequests;
        }
    }

    nlohmann::json figures = {
        {"unit", "ms"},
        {"application", binary},
        {"dictations", dictations},
        {"fixed_waits_ms", {{"stop_delay", 300}, {"recogniser_drain", 600}, {"before_paste", 50}}},
        {"release_to_transcript", merged(playing.releaseToTranscript, quiet.releaseToTranscript)},
        {"transcript_to_cleaned_text", merged(playing.transcriptToCleaned, quiet.transcriptToCleaned)},
        {"cleaned_text_to_visible_in_field", merged(playing.cleanedToVisible, quiet.cleanedToVisible)},
        {"injecting_line_to_visible_in_field", merged(playing.injectingToVisible, quiet.injectingToVisible)},
        {"release_to_visible_in_field", merged(playing.releaseToVisible, quiet.releaseToVisible)},
        {"press_to_microphone_open_no_media", summary(quiet.pressToMicrophoneOpen)},
        {"press_to_microphone_open_player_playing", summary(playing.pressToMicrophoneOpen)},
        {"press_to_microphone_open_first_press_player_playing",
         playing.pressToMicrophoneOpen.empty() ? nlohmann::json(nullptr) : nlohmann::json(playing.pressToMicrophoneOpen.front())},
        {"speech_from_the_press",
         {{"sample", firstWordSample},
          {"sample_cut_before_speech_ms", speechCutSeconds * 1000.0},
          {"reference_transcript", referenceTranscript},
          {"first_word", firstWord(referenceTranscript)},
          {"player_playing", firstWordsFigures(firstWordsPlaying)},
          {"no_media", firstWordsFigures(firstWordsQuiet)}}},
        {"recogniser_real_time_factor_one_core", realTimeFactor()},
        {"idle_cpu_percent_of_one_core", {{"seconds", idleSeconds}, {"value", idleCpu}}},
        {"rss_mb_ready", rssAtStart},
        {"rss_mb_ready_read_after_s", settle.count()},
        {"memory_dictations", done},
        {"rss_mb_after_dictations", rss},
        {"rss_mb_after_dictations_read_after_s", settle.count()},
        {"rss_mb_after_idle", rssAfterIdle},
        {"rss_mb_after_each_dictation", rssAfterEach},
    };
    if (withServer && !serverCaseDone) {
        figures["transcription_server"] = {{"error", "the transcription-server case did not complete (see the standard error)"}};
    } else if (withServer) {
        figures["transcription_server"] = {
            {"server_answers_after_ms", serverDelay.count()},
            {"requests_received", serverRequests},
            {"release_to_transcript", merged(serverPlaying.releaseToTranscript, serverQuiet.releaseToTranscript)},
            {"transcript_to_cleaned_text", merged(serverPlaying.transcriptToCleaned, serverQuiet.transcriptToCleaned)},
            {"cleaned_text_to_visible_in_field", merged(serverPlaying.cleanedToVisible, serverQuiet.cleanedToVisible)},
            {"release_to_visible_in_field", merged(serverPlaying.releaseToVisible, serverQuiet.releaseToVisible)}};
    }
    std::ofstream(output) << figures.dump(2) << "\n";
    std::cout << figures.dump(2) << std::endl;
    return withServer && !serverCaseDone ? 1 : 0;
}
