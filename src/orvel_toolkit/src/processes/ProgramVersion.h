#pragma once

// The program's version text: shown by the command-line parser, written into
// CWL descriptions and compared with the versions a trained model accepts.
namespace orvel
{
inline constexpr const char programVersion[] = "1.8.2.Alpha.2";
} // namespace orvel
