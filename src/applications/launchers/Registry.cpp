/*
 * Keeps a tree of named values: a Registry holds entries and child registries, and a dotted path
 * such as A.B.c walks down to one of them. ChildFolder is the step the path lookups share. The
 * tree is saved and loaded as text lines of the form key = value with percent escapes, or as XML.
 * Both readers store through Entry, so they add to or overwrite what the tree already holds. XML
 * travels from Expat through two C callbacks to StartElement and EndElement, which track the open
 * folders on a stack that Parse resets first.
 */
#include "Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <expat.h>

namespace
{
// One size for messages, keys and input lines; formatted text is cut to 1023 characters plus the
// closing zero.
constexpr std::size_t FormatBufferSize = 1024;

// Kept for the exceptions' format constructors, which programs outside Tevra
// that link this library use.
std::string formatMessage(const char* format, va_list arguments)
{
  char buffer[FormatBufferSize];
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  return buffer;
}

bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
}

std::string lowerCase(std::string text)
{
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The shared buffer of Registry::Key.
char keyBuffer[FormatBufferSize];
} // namespace

ORLAException::ORLAException() : m_Message("Unspecified ORLA exception") {}

ORLAException::ORLAException(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  m_Message = formatMessage(format, arguments);
  va_end(arguments);
}

ORLAWarning::ORLAWarning() = default;

ORLAWarning::ORLAWarning(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  m_Message = formatMessage(format, arguments);
  va_end(arguments);
}

// A file that cannot be read, or that has a faulty line, makes the constructor throw, so no
// half-filled object reaches the caller.
Registry::Registry(const char* fileName)
{
  ReadFromFile(fileName);
}

// A deep copy: Update builds a folder of its own for each one in the source, so later changes to
// one tree do not show in the other.
Registry::Registry(const Registry& other)
{
  Update(other);
  m_AddIfNotFound = other.m_AddIfNotFound;
}

Registry& Registry::operator=(const Registry& other)
{
  // Without this test, assigning a registry to itself would clear the source before it is copied.
  if (this != &other)
  {
    Clear();
    Update(other);
    m_AddIfNotFound = other.m_AddIfNotFound;
  }
  return *this;
}

Registry::~Registry() = default;

// Formats into the shared buffer but returns a string copy, so an earlier result survives the next
// call. Calls must not overlap between threads.
std::string Registry::Key(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(keyBuffer, sizeof(keyBuffer), format, arguments);
  va_end(arguments);
  return keyBuffer;
}

Registry& Registry::ChildFolder(const std::string& name)
{
  auto found = m_Folders.find(name);
  if (found == m_Folders.end())
  {
    auto folder = std::make_unique<Registry>();
    // A new folder takes over the flag of its parent, so a setting made with SetFlagAddIfNotFound
    // also holds for folders added later.
    folder->m_AddIfNotFound = m_AddIfNotFound;
    found = m_Folders.emplace(name, std::move(folder)).first;
  }
  return *found->second;
}

Registry& Registry::Folder(const std::string& path)
{
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos)
  {
    return ChildFolder(path);
  }
  // Cuts at the first dot and recurses: "A.B.C" goes to child A with "B.C", then to child B with
  // "C", which has no dot and is returned as the child itself.
  return ChildFolder(path.substr(0, dot)).Folder(path.substr(dot + 1));
}

RegistryValue& Registry::Entry(const std::string& path)
{
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos)
  {
    // The index operator creates a missing entry, so the returned reference is valid for reading
    // and for assignment.
    return m_Entries[path];
  }
  return ChildFolder(path.substr(0, dot)).Entry(path.substr(dot + 1));
}

bool Registry::HasEntry(const std::string& path)
{
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos)
  {
    return m_Entries.count(path) > 0;
  }
  // Only the last part of the path is tested for existence; the folders before it are walked with
  // ChildFolder, which adds those that are missing.
  return ChildFolder(path.substr(0, dot)).HasEntry(path.substr(dot + 1));
}

bool Registry::HasFolder(const std::string& path)
{
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos)
  {
    return m_Folders.count(path) > 0;
  }
  return ChildFolder(path.substr(0, dot)).HasFolder(path.substr(dot + 1));
}

int Registry::GetEntryKeys(StringListType& list) const
{
  for (const auto& entry : m_Entries)
  {
    list.push_back(entry.first);
  }
  // Keys are appended, so the count also includes whatever the caller's list held before.
  return static_cast<int>(list.size());
}

int Registry::GetFolderKeys(StringListType& list) const
{
  for (const auto& folder : m_Folders)
  {
    list.push_back(folder.first);
  }
  return static_cast<int>(list.size());
}

// Depth first, folders before entries, with the full path built up in prefix: an entry b in folder
// A and a top-level entry c give "A.b", then "c".
void Registry::CollectKeys(StringListType& list, const std::string& prefix) const
{
  for (const auto& folder : m_Folders)
  {
    folder.second->CollectKeys(list, prefix + folder.first + ".");
  }
  for (const auto& entry : m_Entries)
  {
    list.push_back(prefix + entry.first);
  }
}

// Searches the entries of this folder alone, not its subfolders, and returns the first key whose
// text matches, or an empty string.
std::string Registry::FindValue(const std::string& text) const
{
  for (const auto& entry : m_Entries)
  {
    if (entry.second.m_Text == text)
    {
      return entry.first;
    }
  }
  return "";
}

// Merges other into this tree: entries with the same key are overwritten, and those that only this
// tree has stay.
void Registry::Update(const Registry& other)
{
  for (const auto& folder : other.m_Folders)
  {
    ChildFolder(folder.first).Update(*folder.second);
  }
  for (const auto& entry : other.m_Entries)
  {
    m_Entries[entry.first] = entry.second;
  }
}

void Registry::RemoveKeys(const char* prefix)
{
  // A null or empty prefix matches every key, so all entries of this folder go; subfolders are
  // untouched.
  const std::string start = prefix ? prefix : "";
  for (auto entry = m_Entries.begin(); entry != m_Entries.end();)
  {
    if (entry->first.compare(0, start.size(), start) == 0)
    {
      // erase returns the following entry, so the loop advances itself only when nothing was
      // removed.
      entry = m_Entries.erase(entry);
    }
    else
    {
      ++entry;
    }
  }
}

void Registry::Clear()
{
  m_Entries.clear();
  m_Folders.clear();
}

void Registry::SetFlagAddIfNotFound(bool flag)
{
  m_AddIfNotFound = flag;
  for (auto& folder : m_Folders)
  {
    folder.second->SetFlagAddIfNotFound(flag);
  }
}

bool Registry::operator==(const Registry& other) const
{
  // Comparing the sizes first lets the loops below step both containers together without the
  // second iterator running past its end.
  if (m_Folders.size() != other.m_Folders.size() || m_Entries.size() != other.m_Entries.size())
  {
    return false;
  }
  for (auto mine = m_Folders.begin(), theirs = other.m_Folders.begin(); mine != m_Folders.end(); ++mine, ++theirs)
  {
    if (mine->first != theirs->first || *mine->second != *theirs->second)
    {
      return false;
    }
  }
  for (auto mine = m_Entries.begin(), theirs = other.m_Entries.begin(); mine != m_Entries.end(); ++mine, ++theirs)
  {
    if (mine->first != theirs->first || !(mine->second == theirs->second))
    {
      return false;
    }
  }
  return true;
}

// Escapes what the text form cannot carry: Read ends a key at the first blank and Decode drops
// unprintable bytes. A blank, byte 32, becomes "%20" from its high half 2 and low half 0; the
// percent sign is escaped too, so that Decode can tell it from an escape.
std::string Registry::Encode(const std::string& text)
{
  static const char digits[] = "0123456789abcdef";
  std::string result;
  for (const char c : text)
  {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '%' || byte < 33 || byte > 126)
    {
      result += '%';
      result += digits[byte >> 4];
      result += digits[byte & 15];
    }
    else
    {
      result += c;
    }
  }
  return result;
}

std::string Registry::Decode(const std::string& text)
{
  // Printable characters only; an escape's two digits are read skipping
  // white space, as a formatted single-character read does.
  std::string printable;
  for (const char c : text)
  {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte <= 126)
    {
      printable += c;
    }
  }
  std::string result;
  std::size_t position = 0;
  auto nextDigit = [&](char& digit)
  {
    while (position < printable.size() && isBlank(printable[position]))
    {
      ++position;
    }
    if (position >= printable.size())
    {
      return false;
    }
    digit = printable[position++];
    return true;
  };
  auto digitValue = [](char digit) { return digit < 'a' ? digit - '0' : digit - 'a' + 10; };
  while (position < printable.size())
  {
    const char c = printable[position++];
    if (c != '%')
    {
      result += c;
      continue;
    }
    char first = 0;
    char second = 0;
    if (!nextDigit(first) || !nextDigit(second))
    {
      // An escape cut off by the end of the text ends the decoding; what came before it is kept.
      break;
    }
    // For "%3d" the digits are 3 and 13, giving 16 * 3 + 13 = 61, the character '='.
    const int value = 16 * (digitValue(first) & 15) + digitValue(second);
    result += static_cast<char>(static_cast<unsigned char>(((value % 256) + 256) % 256));
  }
  return result;
}

void Registry::Write(std::ostream& stream, const std::string& prefix) const
{
  for (const auto& entry : m_Entries)
  {
    // Null entries are left out, so reading the file back does not turn them into empty texts.
    if (!entry.second.m_IsNull)
    {
      stream << prefix << Encode(entry.first) << " = " << Encode(entry.second.m_Text) << std::endl;
    }
  }
  for (const auto& folder : m_Folders)
  {
    folder.second->Write(stream, prefix + Encode(folder.first) + ".");
  }
}

void Registry::WriteToFile(const char* fileName, const char* header) const
{
  std::ofstream file;
  // Set before open, so that a file that cannot be created throws as well as a failed write.
  file.exceptions(std::ios::failbit | std::ios::badbit);
  file.open(fileName, std::ios::out | std::ios::trunc);
  if (header)
  {
    // Written as given: Read passes over a header line only when it is blank or starts with '#'.
    file << header << "\n";
  }
  Write(file, "");
  // Closed explicitly so that an error while flushing the last data throws; the destructor would
  // swallow it.
  file.close();
}

void Registry::Read(std::istream& stream, std::ostream& messages)
{
  int counter = 1;
  char buffer[FormatBufferSize];
  while (stream.good())
  {
    stream.getline(buffer, sizeof(buffer));
    const std::string line(buffer);
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
    {
      ++start;
    }
    if (start == line.size() || line[start] == '#')
    {
      continue;
    }
    // Searched in the raw line, before decoding. In "A.b = x%20y" the sign is at 4, the key ends
    // at 3 and the value starts at 6, so entry b of folder A becomes "x y".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
    {
      // The width applies to the next output only, here the counter.
      messages.width(5);
      messages << counter;
      messages << " : Missing '='; line ignored."
               << "\n";
      continue;
    }
    if (equals == start)
    {
      messages.width(5);
      messages << counter;
      messages << " : Missing key before '='; line ignored."
               << "\n";
      continue;
    }
    std::size_t keyEnd = start;
    while (keyEnd < line.size() && !isBlank(line[keyEnd]) && line[keyEnd] != '=')
    {
      ++keyEnd;
    }
    std::size_t valueStart = equals;
    while (valueStart < line.size() && (isBlank(line[valueStart]) || line[valueStart] == '='))
    {
      ++valueStart;
    }
    RegistryValue& value = Entry(Decode(line.substr(start, keyEnd - start)));
    // A line with nothing after the sign stores an empty text, which is still a value and not
    // null.
    value.m_Text = Decode(line.substr(valueStart));
    value.m_IsNull = false;
    ++counter;
  }
}

void Registry::ReadFromStream(std::istream& stream)
{
  std::ostringstream messages;
  try
  {
    Read(stream, messages);
  }
  catch (...)
  {
    throw IOException("Unable to read the Registry file");
  }
  // Faulty lines are reported together after the whole stream is read; by then the good lines are
  // already in the tree.
  if (!messages.str().empty())
  {
    throw SyntaxException(messages.str());
  }
}

void Registry::ReadFromFile(const char* fileName)
{
  std::ifstream file(fileName);
  if (!file.is_open())
  {
    throw IOException("Unable to open the Registry file");
  }
  ReadFromStream(file);
}

// Replaces one source character at a time, so the '&' of an inserted entity is not escaped again.
std::string Registry::EncodeXML(const std::string& text)
{
  std::string result;
  for (const char c : text)
  {
    switch (c)
    {
      case '"':
        result += "&quot;";
        break;
      case '&':
        result += "&amp;";
        break;
      case '\'':
        result += "&apos;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      default:
        result += c;
    }
  }
  return result;
}

void Registry::WriteXML(std::ostream& stream, const std::string& indent) const
{
  // Entries come before folders because the document type that WriteToXMLFile puts in the file
  // demands that order.
  for (const auto& entry : m_Entries)
  {
    if (!entry.second.m_IsNull)
    {
      stream << indent << "<entry key=\"" << EncodeXML(entry.first) << "\" value=\"" << EncodeXML(entry.second.m_Text)
             << "\" />\n";
    }
  }
  for (const auto& folder : m_Folders)
  {
    stream << indent << "<folder key=\"" << EncodeXML(folder.first) << "\" >\n";
    folder.second->WriteXML(stream, indent + "  ");
    stream << indent << "</folder>\n";
  }
}

void Registry::WriteToXMLFile(const char* fileName, const char* header) const
{
  std::ofstream file;
  file.exceptions(std::ios::failbit | std::ios::badbit);
  file.open(fileName, std::ios::out | std::ios::trunc);
  file << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  if (header)
  {
    // The header becomes the text of an XML comment, which must not contain a double hyphen.
    file << "<!--" << header << "-->\n";
  }
  file << "<!DOCTYPE registry [\n"
          "<!ELEMENT registry (entry*,folder*)>\n"
          "<!ELEMENT folder (entry*,folder*)>\n"
          "<!ELEMENT entry EMPTY>\n"
          "<!ATTLIST folder key CDATA #REQUIRED>\n"
          "<!ATTLIST entry key CDATA #REQUIRED>\n"
          "<!ATTLIST entry value CDATA #REQUIRED>\n"
          "]>\n"
          "<registry>\n";
  WriteXML(file, "  ");
  file << "</registry>\n";
  file.close();
}

void Registry::ReadFromXMLFile(const char* fileName)
{
  // The reader fills this object directly, so entries stored before a parse error stay in it.
  RegistryXMLFileReader::Pointer reader = RegistryXMLFileReader::New();
  reader->SetOutputObject(this);
  reader->SetFilename(fileName);
  reader->Parse();
}

namespace
{
// Expat is a C library: an exception must not pass through its frames (it
// would skip freeing the parser). The element callbacks run inside these
// trampolines, which keep the first exception, stop the parser and let
// Parse rethrow it once the parser is freed.
struct ParseState
{
  RegistryXMLFileReader* reader = nullptr;
  XML_Parser parser = nullptr;
  // Null as long as no callback has thrown.
  std::exception_ptr failure;
};

// Kept for Parse, which programs outside Tevra that link this library call.
void StartElementCallback(void* data, const XML_Char* name, const XML_Char** attributes)
{
  auto* state = static_cast<ParseState*>(data);
  try
  {
    state->reader->StartElement(name, attributes);
  }
  catch (...)
  {
    state->failure = std::current_exception();
    XML_StopParser(state->parser, XML_FALSE);
  }
}

// Kept for Parse, which programs outside Tevra that link this library call.
void EndElementCallback(void* data, const XML_Char* name)
{
  auto* state = static_cast<ParseState*>(data);
  try
  {
    state->reader->EndElement(name);
  }
  catch (...)
  {
    state->failure = std::current_exception();
    XML_StopParser(state->parser, XML_FALSE);
  }
}

// Kept for Parse, which programs outside Tevra that link this library call.
itk::ExceptionObject ReadFailure(const std::string& message)
{
  return itk::ExceptionObject(__FILE__, __LINE__, message, "RegistryXMLFileReader::Parse");
}
} // namespace

void RegistryXMLFileReader::Parse()
{
  m_FolderStack.clear();
  m_RegistryEnded = false;

  std::ifstream file(m_Filename, std::ios::binary);
  if (!file.is_open())
  {
    throw ReadFailure("Cannot open the registry file " + m_Filename);
  }
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
  {
    throw ReadFailure("Cannot read the registry file " + m_Filename);
  }

  // Owned by a smart pointer, so the parser is freed on every way out, including the throws below.
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                            &XML_ParserFree);
  if (!parser)
  {
    throw ReadFailure("Cannot start the XML parser for " + m_Filename);
  }
  ParseState state;
  state.reader = this;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), &StartElementCallback, &EndElementCallback);
  // Like the toolkit's reader, the text is given as a part of a document, so
  // a document cut short is not a syntax error here; the registry element's
  // end is checked below instead.
  const XML_Status status =
    XML_Parse(parser.get(), content.data(), static_cast<int>(content.size()), XML_FALSE);
  // Tested before the status: stopping the parser also makes XML_Parse report an error, which
  // would hide the real cause.
  if (state.failure)
  {
    std::rethrow_exception(state.failure);
  }
  if (status == XML_STATUS_ERROR)
  {
    std::ostringstream message;
    message << "The registry file " << m_Filename << " is not valid XML (line "
            << XML_GetCurrentLineNumber(parser.get()) << "): " << XML_ErrorString(XML_GetErrorCode(parser.get()));
    throw ReadFailure(message.str());
  }
  if (!m_RegistryEnded)
  {
    throw ORLAException("Problem parsing Registry XML file. The file might not be valid.");
  }
}

// Returns 1 for an existing, non-empty path that is not a directory. The content is not looked at,
// so Parse may still reject the file.
int RegistryXMLFileReader::CanReadFile(const char* name)
{
  struct stat status;
  if (::stat(name, &status) != 0 || S_ISDIR(status.st_mode) || status.st_size == 0)
  {
    return 0;
  }
  return 1;
}

void RegistryXMLFileReader::StartElement(const char* name, const char** atts)
{
  const std::string element = lowerCase(name);
  if (element == "registry")
  {
    // The target registry is the bottom of the stack; an empty stack therefore means that the
    // current element lies outside the registry element.
    m_FolderStack.push_back(GetOutputObject());
    return;
  }
  if (m_FolderStack.empty())
  {
    throw ORLAException("Problem parsing Registry XML file. The file might not be valid.");
  }
  std::map<std::string, std::string> attributes;
  // Expat passes names and values alternating in one array that ends with a null pointer.
  for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2)
  {
    attributes[lowerCase(atts[i])] = atts[i + 1];
  }
  if (element == "folder")
  {
    const auto key = attributes.find("key");
    if (key == attributes.end())
    {
      throw ORLAException("Missing 'key' attribute to <folder> element");
    }
    // The folder is created in the tree at once and stays on the stack until its end tag; a key
    // with dots opens the whole path but pushes one pointer.
    m_FolderStack.push_back(&m_FolderStack.back()->Folder(Registry::DecodeXML(key->second)));
  }
  else if (element == "entry")
  {
    const auto key = attributes.find("key");
    if (key == attributes.end())
    {
      throw ORLAException("Missing 'key' attribute to <entry> element");
    }
    const auto value = attributes.find("value");
    if (value == attributes.end())
    {
      throw ORLAException("Missing 'value' attribute to <entry> element");
    }
    m_FolderStack.back()->Entry(Registry::DecodeXML(key->second)).Set(Registry::DecodeXML(value->second));
  }
  else
  {
    throw ORLAException("Unknown XML element <%s>", name);
  }
}

void RegistryXMLFileReader::EndElement(const char* name)
{
  const std::string element = lowerCase(name);
  if (element == "folder")
  {
    // Expat may still report the end of an empty element after StartElement has thrown and the
    // parser was stopped, so the stack can be empty here.
    if (!m_FolderStack.empty())
    {
      m_FolderStack.pop_back();
    }
  }
  else if (element == "registry")
  {
    m_FolderStack.clear();
    // Parse takes this flag as its proof that the document was not cut short.
    m_RegistryEnded = true;
  }
}

// Text between elements carries no data, as keys and values are attributes; Parse registers no
// handler for it.
void RegistryXMLFileReader::CharacterDataHandler(const char*, int) {}
