// A replaced network weight file. Small inputs are images of their own; the others edit the
// built-in image (its length, then bytes at offsets), so that mutations reach every field of a
// file of the right size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "net/net.h"

extern "C" const uint8_t lorvix_net_data[];
extern "C" const uint64_t lorvix_net_size;

namespace {

uint32_t read_u32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto weights = std::make_unique<NetWeights>();
  static std::vector<uint8_t> image(lorvix_net_size + 16);
  if (size < 5 || data[0] % 2 == 0) {
    std::vector<uint8_t> own(data, data + size);
    if (net_load(*weights, own.data(), own.size()) != weights->loaded) std::abort();
    return 0;
  }
  const size_t length = read_u32(data + 1) % image.size();
  std::memcpy(image.data(), lorvix_net_data, std::min<size_t>(length, lorvix_net_size));
  std::memset(image.data() + std::min<size_t>(length, lorvix_net_size), 0,
              length - std::min<size_t>(length, lorvix_net_size));
  for (size_t at = 5; length > 0 && at + 5 <= size; at += 5) {
    image[read_u32(data + at) % length] = data[at + 4];
  }
  const bool loaded = net_load(*weights, image.data(), length);
  if (loaded != weights->loaded) std::abort();
  // Only a file of the built-in file's size can load.
  if (loaded && length != lorvix_net_size) std::abort();
  return 0;
}
