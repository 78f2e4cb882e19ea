/*
 * Reads an image's size from its mapped PE headers, going from the DOS header's offset field to
 * the signature and optional header, and checks byte ranges against that size.
 */
#include "PeImage.h"

#include <cstring>

namespace {

constexpr uint64_t kHeaderPage = 0x1000;
constexpr uint64_t kNewHeaderField = 0x3C; // e_lfanew
constexpr uint64_t kFileHeaderSize = 20;
constexpr uint64_t kOptionalHeaderStart = 4 + kFileHeaderSize;
constexpr uint64_t kSizeOfOptionalHeaderField = 4 + 16;
constexpr uint64_t kSizeOfImageField = 56; // the same in PE32 and PE32+ optional headers
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;

// Copied bytewise, as a header field need not be aligned for T.
template <typename T> T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

} // namespace

uint64_t MappedImageSize(const uint8_t* image) {
    if (image[0] != 'M' || image[1] != 'Z') return 0;
    // Kept signed so that a negative offset is refused before the cast: -1 would wrap the sum
    // below to 83 and pass.
    const int32_t newHeader = Read<int32_t>(image + kNewHeaderField);
    // Everything read below must lie in the first page, which every mapped image has.
    if (newHeader < 0 ||
        static_cast<uint64_t>(newHeader) + kOptionalHeaderStart + kSizeOfImageField + 4 > kHeaderPage)
        return 0;
    const uint8_t* nt = image + newHeader;
    if (std::memcmp(nt, "PE\0\0", 4) != 0) return 0;
    if (Read<uint16_t>(nt + kSizeOfOptionalHeaderField) < kSizeOfImageField + 4) return 0;
    const uint16_t magic = Read<uint16_t>(nt + kOptionalHeaderStart);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) return 0;
    return Read<uint32_t>(nt + kOptionalHeaderStart + kSizeOfImageField);
}

bool InsideMappedImage(const uint8_t* image, uint64_t offset, uint64_t length) {
    const uint64_t size = MappedImageSize(image);
    // The first test keeps the subtraction from wrapping, as offset + length could; with size 0
    // only an empty range at offset 0 passes.
    return offset <= size && length <= size - offset;
}
