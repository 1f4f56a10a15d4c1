// For the Ymodem tests: blocks as a sender puts them on the line, built
// apart from the receiver's own code, so that a fault there cannot hide in
// the test's blocks.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The Xmodem CRC-16 (polynomial 1021h, starting at 0) of a block's data.
inline unsigned ymodem_crc16(const std::string& data) {
  unsigned crc = 0;
  for (const char byte : data) {
    crc ^= static_cast<unsigned>(static_cast<unsigned char>(byte)) << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
  }
  return crc;
}

// SOH for 128 bytes or STX for 1024, the number and its complement, the
// data padded with 1Ah to the size, the CRC high byte first.
inline std::string ymodem_block(unsigned number, std::string data, std::size_t size) {
  data.resize(size, '\x1a');
  const unsigned crc = ymodem_crc16(data);
  std::string frame(1, size == 128 ? '\x01' : '\x02');
  frame += static_cast<char>(number & 0xFF);
  frame += static_cast<char>(0xFF - (number & 0xFF));
  frame += data;
  frame += static_cast<char>(crc >> 8);
  frame += static_cast<char>(crc & 0xFF);
  return frame;
}

}  // namespace platform
