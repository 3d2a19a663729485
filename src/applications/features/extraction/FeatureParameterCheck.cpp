/*
 * Decides whether a feature parameter's text value may be used, and words the allowed values for
 * messages. A parameter's name, for a few names together with its family, selects a built-in rule;
 * the row's type and range texts are parsed into a second set of limits. The check applies the
 * built-in rule first and the declared limits second, and the first breach leaves as a
 * FeatureParameterError. The text for messages is built from the same rule and declaration, merged
 * where both limit the same kind of value, so a changed rule changes both. Notes on unusual flag
 * spellings are made separately and refuse nothing.
 */
#include "FeatureParameterCheck.h"

#include "FeatureParameterError.h"
#include "FeatureParameterNames.h"
#include "FeatureParameterRange.h"
#include "NumberText.h"
#include "Text.h"
#include "TextureQuantization.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Selects the branch in both CheckBuiltIn and DescribeRule. Neither switch has a default, so a
// kind added here without a case there would accept every value and be described by an empty text.
enum class Kind
{
  // No rule of its own (unknown names, Weight).
  Free,
  Whole,
  Real,
  // Exact words, or words in any letter case.
  Words,
  WordsAnyCase,
  // Checked by their own parsers.
  BinsGrammar,
  RadiusGrammar,
  // A count, or direction texts joined by "|".
  Directions,
  QuantizationType,
  // On/off texts as stored parameter files hold them: "0", "1", numbers
  // equal to them, and the words true, false, yes, no, on, off in any
  // letter case (each read the way such files have always been read, see
  // FlagReadingNote).
  FlagText,
  // The same, but any finite number: the flag is on where its whole part is
  // 1 (Feret).
  FlagNumber
};

// The helpers and BuiltInRule fill this by position in brace lists, so the order of the fields
// matters. Which fields count depends on the kind: numeric kinds use the bounds, word kinds the
// list.
struct Rule
{
  Kind kind = Kind::Free;
  double minimum = 0;
  double maximum = 0;
  // The minimum itself is not allowed ("above 0").
  bool minimumOpen = false;
  std::vector<std::string> words;
};

Rule Whole(double minimum, double maximum)
{
  return { Kind::Whole, minimum, maximum, false, {} };
}

// Only the minimum can be excluded; the maximum is inclusive in every rule.
Rule Real(double minimum, double maximum, bool minimumOpen = false)
{
  return { Kind::Real, minimum, maximum, minimumOpen, {} };
}

Rule Words(std::vector<std::string> words, bool anyCase = false)
{
  return { anyCase ? Kind::WordsAnyCase : Kind::Words, 0, 0, false, std::move(words) };
}

bool Is(const std::string& name, FeatureParameter parameter)
{
  return name == FeatureParameterName(parameter);
}

// Finds the rule by comparing the name with each known parameter in turn. The family matters for
// three names only: Radius, Directions and Range, whose meaning differs between families.
Rule BuiltInRule(const std::string& family, const std::string& name, unsigned int dimension)
{
  using P = FeatureParameter;
  const std::vector<std::string> flag = { "0", "1" };
  if (Is(name, P::Dimension))
    return Whole(2, 3);
  if (Is(name, P::Axis))
    return Words({ "x", "y", "z" }, true);
  if (Is(name, P::Radius))
  {
    // Co-occurring and run voxel pairs need a step of at least one voxel.
    const bool pairs =
      family == FeatureFamilyName(FeatureFamily::GLCM) || family == FeatureFamilyName(FeatureFamily::GLRLM);
    // CheckBuiltIn lets radius texts pass, so this minimum serves the message: "from 1" for the
    // pair families, "from 0" for the others. The upper limit in that message is
    // MaximumRadiusVoxels, which is why the maximum stays 0 here.
    return { Kind::RadiusGrammar, pairs ? 1.0 : 0.0, 0, false, {} };
  }
  if (Is(name, P::Neighborhood))
    return Whole(1, 26);
  if (Is(name, P::Bins))
    return { Kind::BinsGrammar, 0, 0, false, {} };
  // Any number that fits single precision: 1e39 is finite as a double but refused. DescribeNumbers
  // recognises exactly this pair of bounds and leaves them out of the message.
  if (Is(name, P::Bins_Min))
    return Real(-FLT_MAX, FLT_MAX);
  if (Is(name, P::Directions))
  {
    // Gabor orientations are (o - 1) pi / 8: eight cover the half circle.
    if (family == FeatureFamilyName(FeatureFamily::GaborWavelets))
      return Whole(1, 8);
    // The texture families use every neighbour direction whatever the count
    // (13 unique ones in 3-D); the count is kept for the parameter text.
    return { Kind::Directions, 1, 13, false, {} };
  }
  if (Is(name, P::Offset))
    return Words({ "Combined", "Average", "Individual" });
  if (Is(name, P::Range))
  {
    // The shape family reads its range as a size floor in whole millions.
    if (family == FeatureFamilyName(FeatureFamily::Morphologic))
      return Whole(0, INT_MAX);
    return Whole(1, 10);
  }
  if (Is(name, P::Window) || Is(name, P::Step))
    return Real(0, 1000, true);
  // Other letter cases of the words are read as before: they change nothing.
  if (Is(name, P::Boundary))
    return Words({ "FluxNeumann", "ZeroPadding" }, true);
  if (Is(name, P::PatchBoundary))
    return Words({ "ROI", "None" }, true);
  if (Is(name, P::FullImage) || Is(name, P::SliceComputation) || Is(name, P::NaNHandling))
    return { Kind::FlagText, 0, 1, false, flag };
  if (Is(name, P::Feret))
    return { Kind::FlagNumber, 0, 1, false, flag };
  // The open minimum refuses 0 itself, while 0.5 is still accepted.
  if (Is(name, P::FMax))
    return Real(0, 0.5, true);
  if (Is(name, P::Gamma))
    return Real(1, 10);
  if (Is(name, P::Level))
    return Whole(1, 10);
  if (Is(name, P::ETA))
    return Real(0, 1e6, true);
  if (Is(name, P::Epsilon))
    return Real(0, 1e6);
  if (Is(name, P::Quantization_Extent))
    return Words({ "ROI", "Image" });
  // These words appear in messages only; CheckBuiltIn does not compare the value with them.
  if (Is(name, P::Quantization_Type))
    return { Kind::QuantizationType, 0, 0, false, { "FixedBinNumber", "FixedBinSize", "Equal" } };
  if (Is(name, P::Resampling))
    return Real(0, 100);
  if (Is(name, P::ResamplingInterpolator_Image) || Is(name, P::ResamplingInterpolator_Mask))
    return Words({ "Linear", "BSpline", "Bicubic", "Nearest", "NearestNeighbor", "NearestLabel" }, true);
  if (Is(name, P::LBPStyle))
    return Whole(0, 2);
  // A default rule has the kind Free, so a name that matched nothing above is limited only by what
  // its row declares.
  return {};
}

std::string Lower(std::string text)
{
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char holds for non-ASCII bytes on many platforms.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Number(double value)
{
  // Writes this bound through its integer value, so it shows as plain digits whatever form
  // NumberText::Shortest would choose for so large a number.
  if (value == INT_MAX)
  {
    return std::to_string(INT_MAX);
  }
  return NumberText::Shortest(value);
}

std::string DescribeWords(const std::vector<std::string>& words, bool anyCase)
{
  std::string text = "one of ";
  for (std::size_t i = 0; i < words.size(); ++i)
  {
    text += (i == 0 ? "'" : ", '") + words[i] + "'";
  }
  return anyCase ? text + " (any letter case)" : text;
}

// An open minimum changes both joining words: the rule above 0 with maximum 0.5 gives "a number
// above 0 up to 0.5", a closed one from 1 to 8 gives "a whole number from 1 to 8".
std::string DescribeNumbers(const Rule& rule, bool whole)
{
  const std::string kind = whole ? "a whole number" : "a number";
  if (rule.minimum == -FLT_MAX && rule.maximum == FLT_MAX)
  {
    return kind;
  }
  return kind + (rule.minimumOpen ? " above " : " from ") + Number(rule.minimum) +
         (rule.minimumOpen ? " up to " : " to ") + Number(rule.maximum);
}

std::string DescribeRule(const Rule& rule, unsigned int dimension)
{
  switch (rule.kind)
  {
    case Kind::Whole:
      return DescribeNumbers(rule, true);
    case Kind::Real:
      return DescribeNumbers(rule, false);
    case Kind::Words:
    case Kind::QuantizationType:
      return DescribeWords(rule.words, false);
    case Kind::WordsAnyCase:
      return DescribeWords(rule.words, true);
    case Kind::BinsGrammar:
      return "a whole number from 1 to " + std::to_string(MaximumTextureBins) +
             ", or a range 'Min:Step:Max' of such numbers";
    case Kind::RadiusGrammar:
      return "a whole number of voxels from " + Number(rule.minimum) + " to " + std::to_string(MaximumRadiusVoxels) +
             ", a length in millimetres written with a decimal point (at most " + std::to_string(MaximumRadiusVoxels) +
             " voxels), or a range 'Min:Step:Max' of such values";
    case Kind::Directions:
      return DescribeNumbers(rule, true) + ", or directions of " + std::to_string(dimension) +
             " whole numbers joined by 'x' and separated by '|' (such as '" +
             (dimension == 3 ? std::string("1x0x0|0x1x0") : std::string("1x0|0x1")) + "')";
    case Kind::FlagText:
      return "one of '0', '1' (also written 'true', 'false', 'yes', 'no', 'on', 'off' or as a number equal to 0 or "
             "1)";
    case Kind::FlagNumber:
      return "one of '0', '1' (also written as another number, or 'true', 'false', 'yes', 'no', 'on', 'off')";
    case Kind::Free:
      break;
  }
  return std::string();
}

// Tells only that the text is an on/off word, not which way it is read. The caller trims the text
// first; " true" with its blank would not match.
bool IsFlagWord(const std::string& text)
{
  const std::string lower = Lower(text);
  for (const char* word : { "true", "false", "yes", "no", "on", "off" })
  {
    if (lower == word)
    {
      return true;
    }
  }
  return false;
}

// The row's declaration as the advanced dialog reads it: words when the range
// holds a "[", else two bounds (the leading number of each piece, no number
// counting as 0) for the types "int" and "real".
struct Declaration
{
  // With words, whole and real all false the declaration limits nothing. The bounds count only
  // when bounded is true, and ReadDeclaration sets that only together with whole or real.
  bool words = false;
  std::vector<std::string> choices;
  bool whole = false;
  bool real = false;
  bool bounded = false;
  double minimum = 0;
  double maximum = 0;
};

Declaration ReadDeclaration(const std::string& type, const std::string& range)
{
  Declaration declaration;
  std::string pieces = range;
  // Drops the brackets so that "(1:10)" splits into "1" and "10", and "[ROI:Image]" into "ROI" and
  // "Image".
  pieces.erase(
    std::remove_if(pieces.begin(), pieces.end(), [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; }),
    pieces.end());
  const std::vector<std::string> parts = orvel::stringSplit(pieces, ":");
  // The test has to look at the original range, since the brackets are already gone from the copy.
  // Returning here leaves whole and real false, so a word list outranks whatever type the row
  // names.
  if (range.find('[') != std::string::npos)
  {
    declaration.words = true;
    declaration.choices = parts;
    return declaration;
  }
  const std::string lowerType = Lower(type);
  declaration.whole = lowerType == "int";
  declaration.real = lowerType == "real";
  // Bounds need exactly two pieces. With "(1:5:10)" the type still holds, but no limits do.
  if ((declaration.whole || declaration.real) && parts.size() == 2)
  {
    declaration.bounded = true;
    declaration.minimum = orvel::leadingDouble(parts[0]);
    declaration.maximum = orvel::leadingDouble(parts[1]);
  }
  return declaration;
}

// An empty answer means the row declares no usable limit; AllowedFeatureParameterValues relies on
// that to leave out the declared half of its text.
std::string DescribeDeclaration(const Declaration& declaration)
{
  if (declaration.words)
  {
    return DescribeWords(declaration.choices, false);
  }
  std::string text = declaration.whole ? "a whole number" : declaration.real ? "a number" : "";
  if (!text.empty() && declaration.bounded)
  {
    text += " from " + Number(declaration.minimum) + " to " + Number(declaration.maximum);
  }
  return text;
}

bool WithinRule(const Rule& rule, double number)
{
  const bool aboveMinimum = rule.minimumOpen ? number > rule.minimum : number >= rule.minimum;
  return aboveMinimum && number <= rule.maximum;
}

// This never returns normally, and the callers depend on it: after a failed read they have no
// return of their own, and the code below would go on with a number that was never filled in.
void Refuse(const std::string& name, const std::string& value, const std::string& problem)
{
  throw FeatureParameterError(name, value, problem);
}

// Returns when the value fits the rule and throws at the first breach. The trimmed copy serves the
// word tests; ReadWholeNumber and ReadRealNumber trim for themselves.
void CheckBuiltIn(const Rule& rule, const std::string& name, const std::string& value, unsigned int dimension)
{
  const std::string trimmed = orvel::trimWhiteSpace(value);
  switch (rule.kind)
  {
    case Kind::Whole:
    {
      long long number = 0;
      if (!ReadWholeNumber(value, number))
      {
        Refuse(name, value, "The value is not a whole number.");
      }
      // The cast can round numbers beyond 2^53, but the bounds of the whole-number rules go no
      // higher than INT_MAX, so rounding cannot carry a number across a limit.
      if (!WithinRule(rule, static_cast<double>(number)))
      {
        Refuse(name, value, "The value is out of range.");
      }
      return;
    }
    case Kind::Real:
    {
      double number = 0;
      if (!ReadRealNumber(value, number))
      {
        Refuse(name, value, "The value is not a finite number.");
      }
      if (!WithinRule(rule, number))
      {
        Refuse(name, value, "The value is out of range.");
      }
      return;
    }
    case Kind::Words:
    case Kind::WordsAnyCase:
    {
      const bool anyCase = rule.kind == Kind::WordsAnyCase;
      for (const std::string& word : rule.words)
      {
        // The kind decides how strict this is: "roi" passes for PatchBoundary, whose rule takes
        // any letter case, but is refused for Quantization_Extent, which needs "ROI".
        if (anyCase ? Lower(trimmed) == Lower(word) : trimmed == word)
        {
          return;
        }
      }
      Refuse(name, value, "The value is not one of the allowed words.");
      return;
    }
    case Kind::QuantizationType:
    {
      // Words outside the list fall back to the documented default (the run
      // warns); a number is no binning type at all.
      double number = 0;
      // Must come before the next test, which reads the first character.
      if (trimmed.empty())
      {
        Refuse(name, value, "No binning type is given.");
      }
      // The first-character tests also catch texts that only begin like a number, such as "5bins"
      // or "-x", which ReadRealNumber does not accept as numbers.
      if (ReadRealNumber(trimmed, number) || std::isdigit(static_cast<unsigned char>(trimmed[0])) ||
          trimmed[0] == '-' || trimmed[0] == '+' || trimmed[0] == '.')
      {
        Refuse(name, value, "A binning type is a word, not a number.");
      }
      return;
    }
    case Kind::Directions:
    {
      // The bar alone decides how the text is read. "1x0|0x1" is a list of directions, while "1x0"
      // without a bar has to be a count and is refused.
      if (value.find('|') == std::string::npos)
      {
        long long number = 0;
        if (!ReadWholeNumber(value, number))
        {
          Refuse(name, value, "The value is neither a whole number nor a list of directions.");
        }
        if (!WithinRule(rule, static_cast<double>(number)))
        {
          Refuse(name, value, "The value is out of range.");
        }
        return;
      }
      for (const std::string& direction : orvel::stringSplit(value, "|"))
      {
        const std::vector<std::string> steps = orvel::stringSplit(orvel::trimWhiteSpace(direction), "x");
        // The number of steps must equal the image dimension: "1x0|0x1" fits dimension 2 and is
        // refused for dimension 3.
        if (steps.size() != dimension)
        {
          Refuse(name, value,
                 "The direction '" + direction + "' does not have " + std::to_string(dimension) + " steps.");
        }
        // Tracked for each direction separately, so "0x0|1x0" is refused although its second
        // direction moves. A direction of zeros would pair each voxel with itself.
        bool moves = false;
        for (const std::string& step : steps)
        {
          long long number = 0;
          if (!ReadWholeNumber(step, number) || std::llabs(number) > MaximumRadiusVoxels)
          {
            Refuse(name, value,
                   "The direction '" + direction + "' holds a step that is not a whole number from -" +
                     std::to_string(MaximumRadiusVoxels) + " to " + std::to_string(MaximumRadiusVoxels) + ".");
          }
          moves = moves || number != 0;
        }
        if (!moves)
        {
          Refuse(name, value, "The direction '" + direction + "' does not move: every step is 0.");
        }
      }
      return;
    }
    case Kind::FlagText:
    case Kind::FlagNumber:
    {
      double number = 0;
      // Words are tested first because ReadRealNumber refuses letters other than e and E, so
      // "true" would otherwise fail as a number.
      if (IsFlagWord(trimmed))
      {
        return;
      }
      if (!ReadRealNumber(value, number))
      {
        Refuse(name, value, "The value is neither a number nor an on/off word.");
      }
      // Compares the numeric value, not the spelling: FlagText takes "1.0" but refuses "0.5" and
      // "2", both of which FlagNumber lets through.
      if (rule.kind == Kind::FlagText && number != 0 && number != 1)
      {
        Refuse(name, value, "The value is out of range.");
      }
      return;
    }
    // Bins and radius texts pass unread here; what the row declares for them is still applied by
    // CheckDeclared.
    case Kind::Free:
    case Kind::BinsGrammar:
    case Kind::RadiusGrammar:
      return;
  }
}

// Applies the row's own limits, with both bounds inclusive. The wordsChecked argument skips the
// word list alone; a declared number type is enforced whatever it holds.
void CheckDeclared(const Declaration& declaration, const std::string& name, const std::string& value, bool wordsChecked)
{
  if (declaration.words)
  {
    if (wordsChecked)
    {
      return;
    }
    const std::string trimmed = orvel::trimWhiteSpace(value);
    // The comparison is exact in letter case, and only the value is trimmed here, not the choices.
    if (std::find(declaration.choices.begin(), declaration.choices.end(), trimmed) == declaration.choices.end())
    {
      Refuse(name, value, "The value is not one of the choices the parameter file declares.");
    }
    return;
  }
  double number = 0;
  if (declaration.whole)
  {
    long long whole = 0;
    if (!ReadWholeNumber(value, whole))
    {
      Refuse(name, value, "The parameter file declares a whole number.");
    }
    number = static_cast<double>(whole);
  }
  else if (declaration.real)
  {
    if (!ReadRealNumber(value, number))
    {
      Refuse(name, value, "The parameter file declares a number.");
    }
  }
  // A bounded declaration is also whole or real, so number was read from the value by now and is
  // not the initial 0.
  if (declaration.bounded && (number < declaration.minimum || number > declaration.maximum))
  {
    Refuse(name, value, "The value is outside the range the parameter file declares.");
  }
}
} // namespace

// On failure the caller's number is left untouched; it is written only after every test has
// passed.
bool ReadWholeNumber(const std::string& text, long long& number)
{
  const std::string trimmed = orvel::trimWhiteSpace(text);
  std::size_t first = 0;
  if (!trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+'))
  {
    first = 1;
  }
  // Catches both an empty text, where first and the size are 0, and a lone sign, where both are 1.
  if (first == trimmed.size())
  {
    return false;
  }
  // Every character is tested beforehand because strtoll stops quietly at the first one it cannot
  // use and would read "7x" as 7.
  for (std::size_t i = first; i < trimmed.size(); ++i)
  {
    if (!std::isdigit(static_cast<unsigned char>(trimmed[i])))
    {
      return false;
    }
  }
  // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE from an
  // earlier call would make a good number look too large.
  errno = 0;
  const long long value = std::strtoll(trimmed.c_str(), nullptr, 10);
  if (errno == ERANGE)
  {
    return false;
  }
  number = value;
  return true;
}

bool ReadRealNumber(const std::string& text, double& number)
{
  const std::string trimmed = orvel::trimWhiteSpace(text);
  // Limiting the characters keeps out "inf", "nan", "0x10" and "1,5" before any conversion takes
  // place.
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789+-.eE") != std::string::npos)
  {
    return false;
  }
  // A text of permitted characters can still be malformed, such as "1-2"; that is left to
  // CellToDouble, and an answer that is infinite or NaN is refused below. The caller's number is
  // set only on success.
  const double value = NumberText::CellToDouble(trimmed);
  if (!std::isfinite(value))
  {
    return false;
  }
  number = value;
  return true;
}

// The built-in rule goes first, so a value that breaks both limits is reported with the built-in
// problem.
void CheckFeatureParameter(const std::string& family, const std::string& name, const std::string& value,
                           const std::string& declaredType, const std::string& declaredRange, unsigned int dimension)
{
  const Rule rule = BuiltInRule(family, name, dimension);
  CheckBuiltIn(rule, name, value, dimension);
  // An unknown binning type keeps its documented fallback even where the
  // file lists the words; on/off texts and words in another letter case that
  // stored files hold are read as they always were, whatever the file lists.
  const Declaration declaration = ReadDeclaration(declaredType, declaredRange);
  // Exact-word rules are left out on purpose of this list, so a row can narrow them: with
  // "[Combined:Average]" declared, Offset refuses "Individual" although the built-in rule allows
  // it.
  const bool ownWords = rule.kind == Kind::QuantizationType || rule.kind == Kind::FlagText ||
                        rule.kind == Kind::FlagNumber || rule.kind == Kind::WordsAnyCase;
  CheckDeclared(declaration, name, value, ownWords);
}

// Tries to give one merged description and falls back to naming both limits side by side. Each
// merge returns only when something is left in common.
std::string AllowedFeatureParameterValues(const std::string& family, const std::string& name,
                                          const std::string& declaredType, const std::string& declaredRange,
                                          unsigned int dimension)
{
  const Rule rule = BuiltInRule(family, name, dimension);
  const Declaration declaration = ReadDeclaration(declaredType, declaredRange);
  const bool numeric = rule.kind == Kind::Whole || rule.kind == Kind::Real;
  // Where both limit the same kind of value, the values both allow.
  if (rule.kind == Kind::FlagText || rule.kind == Kind::FlagNumber)
  {
    return DescribeRule(rule, dimension);
  }
  // Binning types are excluded because their check lets unknown words pass, so filtering the
  // choices through it would not narrow them to the known types.
  if (declaration.words && rule.kind != Kind::QuantizationType && !declaration.choices.empty())
  {
    std::vector<std::string> choices;
    // Keeps the declared choices that the built-in rule accepts, using its exception as the answer
    // no. For Quantization_Extent declared as "[ROI:Image:Box]" the result is "one of 'ROI',
    // 'Image'".
    for (const std::string& choice : declaration.choices)
    {
      try
      {
        CheckBuiltIn(rule, name, choice, dimension);
        choices.push_back(choice);
      }
      catch (const FeatureParameterError&)
      {
      }
    }
    if (!choices.empty())
    {
      return DescribeWords(choices, false);
    }
  }
  // Narrows the plain bin count: a declared minimum of 0 is raised to 1, and the maximum is capped
  // at MaximumTextureBins. The range form is not mentioned in this text.
  if (rule.kind == Kind::BinsGrammar && declaration.whole && declaration.bounded)
  {
    const Rule both =
      Whole(std::max(1.0, declaration.minimum), std::min(static_cast<double>(MaximumTextureBins), declaration.maximum));
    if (both.minimum <= both.maximum)
    {
      return DescribeRule(both, dimension);
    }
  }
  if (numeric && declaration.bounded)
  {
    Rule both = rule;
    // A whole-number declaration narrows a real rule: Gamma declared "Int" with "(2:5)" becomes "a
    // whole number from 2 to 5". A real declaration leaves a whole rule whole, since a value must
    // pass both checks.
    if (declaration.whole)
    {
      both.kind = Kind::Whole;
    }
    // An open minimum survives unless the declared one is higher. For FMax, "(0:0.4)" stays "above
    // 0 up to 0.4", while "(0.1:0.4)" becomes "from 0.1 to 0.4".
    if (declaration.minimum > rule.minimum || (declaration.minimum == rule.minimum && !rule.minimumOpen))
    {
      both.minimum = declaration.minimum;
      both.minimumOpen = false;
    }
    both.maximum = std::min(rule.maximum, declaration.maximum);
    // Limits that do not overlap leave no range to describe, so the text below states both.
    if (both.minimum <= both.maximum)
    {
      return DescribeRule(both, dimension);
    }
  }
  // Reached when nothing could be merged. Level declared "Int" without bounds gives "a whole
  // number from 1 to 10, and as the parameter file declares, a whole number".
  const std::string own = rule.kind == Kind::Free ? std::string() : DescribeRule(rule, dimension);
  const std::string declared = DescribeDeclaration(declaration);
  if (declared.empty())
  {
    return own.empty() ? "any value" : own;
  }
  if (own.empty())
  {
    return declared;
  }
  return own + ", and as the parameter file declares, " + declared;
}

// Judges only the spelling and does not check the value. Plain forms are compared as text after
// trimming, so "1.0" gets a note although it equals 1.
std::string FlagReadingNote(const std::string& family, const std::string& name, const std::string& value)
{
  const std::string trimmed = orvel::trimWhiteSpace(value);
  const std::string where = "'" + name + "' (family '" + family + "')";
  using P = FeatureParameter;
  // Anything but a plain "0" counts as 1 for this parameter, so even "false" and "0.0" are
  // reported as on.
  if (Is(name, P::NaNHandling) && trimmed != "0" && trimmed != "1")
  {
    return "The value '" + trimmed + "' of " + where +
           " was read as 1: undefined features are written as NaN. Only 0 leaves them out.";
  }
  // The opposite default: anything but a plain "1" counts as off, including "true" and "1.0".
  if ((Is(name, P::FullImage) || Is(name, P::SliceComputation)) && trimmed != "0" && trimmed != "1")
  {
    return "The value '" + trimmed + "' of " + where + " was read as 0 (off). Only 1 turns it on.";
  }
  if (Is(name, P::Feret) && trimmed != "0" && trimmed != "1")
  {
    // Feret goes by the leading integer, so "1.9" is reported as on and "2" as off.
    const bool on = LeadingInteger(trimmed) == 1;
    return "The value '" + trimmed + "' of " + where + " was read as " + (on ? "1 (on)" : "0 (off)") +
           ": a value whose whole part is 1 turns it on.";
  }
  // The value is compared with the words of both parameters together; keeping a word of one out of
  // the other is the work of the built-in rules. A text such as "roi" passes those rules and gets
  // the note here.
  if ((Is(name, P::PatchBoundary) || Is(name, P::Boundary)) && trimmed != "ROI" && trimmed != "None" &&
      trimmed != "FluxNeumann" && trimmed != "ZeroPadding")
  {
    return "The value '" + trimmed + "' of " + where +
           " changed nothing: its words are read in their own letter case ('ROI', 'None', 'FluxNeumann', "
           "'ZeroPadding').";
  }
  return std::string();
}
