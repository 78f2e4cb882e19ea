// libFuzzer target: raw bytes as brindle.ini, through the whole reader.
#include "Config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Stored texts are trimmed, so none starts with a line feed.
const std::string kAbsent = "\nabsent";

std::string UpperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

const std::string& InputPath() {
    static const std::string path = [] {
        // A file in memory when there is such a folder: the file work dominates each run.
        const char* dir = std::getenv("TMPDIR");
        if (!dir || !*dir) dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/brindle_fuzz_" + std::to_string(::getpid()) + ".ini";
    }();
    return path;
}

void RemoveInput() {
    std::remove(InputPath().c_str());
}

// Section names worth asking for: the fixed ones and whatever follows a "[" at a line start.
std::vector<std::string> SectionsToAsk(const uint8_t* data, size_t size) {
    std::vector<std::string> sections = {"", "points"};
    for (size_t i = 0; i < size && sections.size() < 8; ++i) {
        if (data[i] != '[' || (i > 0 && data[i - 1] != '\n')) continue;
        size_t end = i + 1;
        while (end < size && data[end] != ']' && data[end] != '\n' && end - i <= 60) ++end;
        sections.emplace_back(reinterpret_cast<const char*>(data) + i + 1, end - i - 1);
    }
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int s_cleanup = std::atexit(RemoveInput);
    (void)s_cleanup;
    {
        std::FILE* file = std::fopen(InputPath().c_str(), "wb");
        if (!file) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
        std::fclose(file);
    }

    const ConfigReader reader(InputPath());
    // Every line holds at least one byte, so no bad line lies past the input's size.
    const int parseError = reader.ParseError();
    if (parseError < 0 || static_cast<size_t>(parseError) > size) std::abort();

    for (const std::string& section : SectionsToAsk(data, size)) {
        const std::set<std::string> keys = reader.KeysOf(section);
        if (reader.KeysOf(UpperCased(section)) != keys) std::abort();
        for (const std::string& key : keys) {
            // Every listed name has a stored text, found without regard to case.
            const std::string text = reader.Get(section, key, kAbsent);
            if (text == kAbsent || reader.Get(UpperCased(section), UpperCased(key), kAbsent) != text)
                std::abort();
            (void)reader.GetReal(section, key, -1.0);
        }
        (void)reader.GetReal(section, "2", -1.0);
    }
    return 0;
}
