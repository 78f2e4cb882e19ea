#pragma once

#include <cstddef>
#include <cstdint>

// Size of the image mapped at image, from its PE headers (SizeOfImage); 0 when the headers do not
// read as a PE image. Reads only the headers, which lie in the image's first page.
uint64_t MappedImageSize(const uint8_t* image);

// True when length bytes from offset lie inside the image mapped at image.
bool InsideMappedImage(const uint8_t* image, uint64_t offset, uint64_t length);
