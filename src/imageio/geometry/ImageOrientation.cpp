/*
 * Translates between orientation names and ITK's integer codes, and instantiates the reorientation
 * templates for the pixel types the header declares. Both lookups scan one shared table, built on
 * first use and constant afterwards. The table holds the 48 letter codes plus three plane names
 * that repeat codes already in it.
 */
#include "ImageOrientation.hxx"

#include <algorithm>
#include <cctype>
#include <map>

namespace
{
// ITK's coordinate terms: the letter names the end of the axis that index 0
// lies at (R 2, L 3, P 4, A 5, I 8, S 9); the first axis fills bits 0-7, the
// second bits 8-15, the third bits 16-23.
constexpr int Term(char letter)
{
  switch (letter)
  {
    case 'R':
      return 2;
    case 'L':
      return 3;
    case 'P':
      return 4;
    case 'A':
      return 5;
    case 'I':
      return 8;
    case 'S':
      return 9;
    default:
      return 0;
  }
}

// RAI gives 2 + (5 << 8) + (8 << 16) = 525570. Each letter of a table name has a non-zero term, so
// no row has code 0, which leaves 0 free to mean an unknown name.
constexpr int CodeOfLetters(const char* letters)
{
  return Term(letters[0]) + (Term(letters[1]) << 8) + (Term(letters[2]) << 16);
}

// Name -> code, ordered by name in ascending byte order (capitals first).
const std::map<std::string, int>& OrientationTable()
{
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const std::map<std::string, int> table = []
  {
    std::map<std::string, int> rows;
    for (const char* name : { "RIP", "LIP", "RSP", "LSP", "RIA", "LIA", "RSA", "LSA", "IRP", "ILP", "SRP", "SLP",
                              "IRA", "ILA", "SRA", "SLA", "RPI", "LPI", "RAI", "LAI", "RPS", "LPS", "RAS", "LAS",
                              "PRI", "PLI", "ARI", "ALI", "PRS", "PLS", "ARS", "ALS", "IPR", "SPR", "IAR", "SAR",
                              "IPL", "SPL", "IAL", "SAL", "PIR", "PSR", "AIR", "ASR", "PIL", "PSL", "AIL", "ASL" })
    {
      rows.emplace(name, CodeOfLetters(name));
    }
    rows.emplace("Axial", CodeOfLetters("RAI"));
    rows.emplace("Coronal", CodeOfLetters("RSA"));
    rows.emplace("Sagittal", CodeOfLetters("ASL"));
    return rows;
  }();
  return table;
}

std::string UpperCase(std::string text)
{
  // The character is taken as unsigned because std::toupper is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}
} // namespace

int OrientationCodeOfName(const std::string& name)
{
  const std::string wanted = UpperCase(name);
  // A scan rather than a map lookup, because keys such as "Axial" are in mixed case and both sides
  // must be upper-cased to match.
  for (const auto& [rowName, code] : OrientationTable())
  {
    if (UpperCase(rowName) == wanted)
    {
      return code;
    }
  }
  return 0;
}

std::string OrientationNameOfCode(int code)
{
  std::string name = "Unknown";
  for (const auto& [rowName, rowCode] : OrientationTable())
  {
    if (rowCode == code)
    {
      // The loop must run on after a match so that the last name wins: "RAI" replaces "Axial", and
      // "Sagittal" replaces "ASL".
      name = rowName;
    }
  }
  return name;
}

// These three templates must stay in step with the extern list in the header; an instance declared
// there but not made here fails at link time.
#define TEVRA_ORIENTATION_INSTANCE(pixel)                                                                              \
  template itk::Image<pixel, 3>::Pointer OrientImageToRAI<itk::Image<pixel, 3>>(                                       \
    const itk::SmartPointer<itk::Image<pixel, 3>>&);                                                                   \
  template itk::Image<pixel, 3>::Pointer ReadImageAsRAI<itk::Image<pixel, 3>>(const std::string&);                     \
  template itk::Image<pixel, 3>::Pointer ResetImageDirection<itk::Image<pixel, 3>>(                                    \
    const itk::SmartPointer<itk::Image<pixel, 3>>&);
TEVRA_ORIENTATION_INSTANCE(float)
TEVRA_ORIENTATION_INSTANCE(unsigned int)
template std::pair<std::string, itk::Image<float, 3>::Pointer>
ReorientImage<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, const std::string&);
// This and the other two reorienting templates outside the macro are instantiated for float images
// alone.
template itk::Image<float, 3>::Pointer ReadImageInOrientation<itk::Image<float, 3>>(
  const std::string&, const std::string&, std::string&, itk::Image<float, 3>::Pointer&,
  const std::function<void(itk::Image<float, 3>&)>&);
template std::string ReorientImageInPlace<itk::Image<float, 3>>(itk::SmartPointer<itk::Image<float, 3>>&,
                                                                const std::string&);
