// Unpacking runs of short nibble numbers several at a time: the chains of
// frequent words are almost all numbers of one to four nibbles (a document
// step of 0 or 1, a paragraph, a word), and a find over a word in nearly
// every document reads millions of them. A step takes the sixteen nibbles
// that end at a position and, twice, looks the start marks of eight of them up
// in a table of where each number begins and ends and gathers the digits of
// up to eight numbers side by side (AVX2 where the processor has it, the same
// steps one number at a time elsewhere).
#pragma once

#include <cstdint>

namespace kelm {

// The most numbers one step gives; the output needs this much room past the
// numbers asked for.
constexpr int32_t kNibUnpackStep = 16;

// Reads the numbers that end at p, p - 1, ... (read backwards, as
// Db_Read_Nibble_Number reads them) into values, while p >= kNibWindowFrom
// and fewer than `want` are read: ends[k] is the position of the nibble
// before number k. Stops before a number of more than four nibbles; returns
// how many were read and leaves p after the last. values and ends need room
// for want + kNibUnpackStep.
int32_t Nib_Unpack_Short(const uint8_t* data, int32_t& p, uint32_t* values, int32_t* ends, int32_t want);
// The same steps one number at a time: the fallback, and what tests compare
// the vector form with.
int32_t Nib_Unpack_Short_Scalar(const uint8_t* data, int32_t& p, uint32_t* values, int32_t* ends, int32_t want);

}  // namespace kelm
