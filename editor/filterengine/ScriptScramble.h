#pragma once
// The one-byte scramble in which effect scripts are stored, shared by the
// editor (which unscrambles every script it evaluates) and the build-time
// tool that prepares the installed scripts from their plain sources.
//
// Each character is replaced by the character whose code is its Latin-1
// code exclusive-or the key; a character outside Latin-1 counts as code 0.
// The same operation restores the text. This hides the scripts from a casual
// look and nothing more: it is obfuscation, not protection.

namespace kvscramble {

// Non-zero, so a scrambled script never equals its plain text.
constexpr unsigned char kScrambleKey = 0x5A;
static_assert(kScrambleKey != 0, "the scramble key must change every character");

// The scrambled (or unscrambled) code of one UTF-16 code unit.
constexpr unsigned short scrambleCode(unsigned short code) {
  return static_cast<unsigned short>((code <= 0xFF ? code : 0) ^ kScrambleKey);
}

}  // namespace kvscramble
