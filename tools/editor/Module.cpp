// The editor page's WebAssembly module: the preview's analysis and report behind a few C entry
// points. The page copies a file's name and bytes into memory it asks for, calls brindle_analyse,
// then reads each part of the result. Nothing here lays out a report of its own.
#include "Preview.h"
#include "Version.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace {

enum Part {
    kReport,   // standard output of the command line: messages and table, or the CSV alone
    kMessages, // what the command line writes to standard error before the summary, with CSV
    kSummary,  // the summary line, without the program's name
    kCsv,      // the table as CSV, for the levels of the report
    kChart,    // the chart as an SVG document
    kMarks,    // the problems at their lines, as JSON: [[line, kind, text as the report shows it], ...]
    kVersion,  // the plugin's version, as its DLL carries it
    kSentence, // what the file does, in one sentence
    kParts
};

constexpr int kEveryLevel = 1;
constexpr int kCsvReport = 2;

std::string g_parts[kParts];

// Text as a JSON string. Bytes at or above 0x80 go through as they are; the page decodes UTF-8.
void AppendJsonString(std::string* out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    *out += '"';
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            *out += "\\u00";
            *out += kHex[byte >> 4];
            *out += kHex[byte & 15];
        } else {
            *out += c;
        }
    }
    *out += '"';
}

std::string Marks(const Preview::Result& result) {
    std::string json = "[";
    for (const Preview::Problem& problem : result.problems) {
        if (json.size() > 1) json += ',';
        json +=
            '[' + std::to_string(problem.line) + ',' + std::to_string(static_cast<int>(problem.kind)) + ',';
        AppendJsonString(&json, Preview::Shown(problem.text));
        json += ']';
    }
    return json + "]";
}

} // namespace

extern "C" {

// The wasm32 C++ runtime here has no exception support, and a catch never runs: every throw (out of
// memory, most of all) ends in a trap at once, after which the page starts a fresh module. A report
// is whole or there is none.
[[noreturn]] void* __cxa_allocate_exception(std::size_t) {
    __builtin_trap();
}

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) {
    __builtin_trap();
}

} // extern "C"

// Its operator new, built without exceptions, returns null when memory runs out, and in WebAssembly
// a write through null lands in the module's own memory without a trap: allocations here trap instead.
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    __builtin_trap();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    const std::size_t align = static_cast<std::size_t>(alignment);
    if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align + (size ? 0 : align)))
        return memory;
    __builtin_trap();
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}

extern "C" {

// Room for size bytes that the page fills; null when there is none.
__attribute__((export_name("brindle_alloc"))) void* brindle_alloc(std::size_t size) {
    return std::malloc(size ? size : 1);
}

__attribute__((export_name("brindle_free"))) void brindle_free(void* memory) {
    std::free(memory);
}

// What the plugin makes of the bytes of the file called name, told as the command line tells it:
// flags 1 lists every level, 2 gives the table as CSV. Returns the command line's exit status.
__attribute__((export_name("brindle_analyse"))) int
brindle_analyse(const char* name, std::size_t nameSize, const char* bytes, std::size_t size, int flags) {
    for (std::string& part : g_parts) std::string().swap(part);
    const std::string path(name, nameSize);
    const Preview::Result result = Preview::AnalyseBytes(path, std::string(bytes, size));
    Preview::ReportOptions options;
    options.all = (flags & kEveryLevel) != 0;
    options.csv = (flags & kCsvReport) != 0;
    Preview::Report report = Preview::ComposeReport(result, options);
    g_parts[kReport] = std::move(report.out);
    g_parts[kMessages] = std::move(report.messages);
    g_parts[kSummary] = std::move(report.summary);
    g_parts[kCsv] =
        Preview::CsvText(result, options.all ? Preview::AllLevels() : Preview::CompactLevels(result));
    g_parts[kChart] = Preview::Chart(result);
    g_parts[kMarks] = Marks(result);
    g_parts[kSentence] = Preview::WhatTheFileDoes(result);
    return report.exitStatus;
}

// A part of the last analysis (or the version), and its size in bytes.
__attribute__((export_name("brindle_part"))) const char* brindle_part(int part) {
    if (part < 0 || part >= kParts) return nullptr;
    if (part == kVersion) g_parts[kVersion] = BRINDLE_VERSION_TEXT;
    return g_parts[part].data();
}

__attribute__((export_name("brindle_part_size"))) std::size_t brindle_part_size(int part) {
    if (part < 0 || part >= kParts) return 0;
    if (part == kVersion) g_parts[kVersion] = BRINDLE_VERSION_TEXT;
    return g_parts[part].size();
}

} // extern "C"
