#pragma once

#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "itkXMLFile.h"

// Exception of the registry's XML reader; the message is formatted
// printf-style into a buffer of 1024 bytes (longer results are truncated).
class ORLAException : public std::exception
{
public:
  // Kept for programs outside Tevra that link this library.
  ORLAException();
  // The format must be a literal of the program: outside text goes only in
  // the arguments.
  ORLAException(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
  ~ORLAException() override = default;
  const char* what() const noexcept override
  {
    return m_Message.c_str();
  }
  operator const char*() const
  {
    return what();
  }

protected:
  std::string m_Message;
};

class ORLAWarning : public ORLAException
{
public:
  // Kept for programs outside Tevra that link this library.
  ORLAWarning();
  ORLAWarning(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
};

// The value of one registry entry: a text, or null when a lookup created the
// entry and nothing set it yet.
class RegistryValue
{
public:
  RegistryValue() = default;
  explicit RegistryValue(const std::string& text) : m_Text(text), m_IsNull(false) {}

  template <typename T>
  void Set(const T& value)
  {
    std::ostringstream stream;
    stream << value;
    m_Text = stream.str();
    m_IsNull = false;
  }
  const std::string& GetText() const { return m_Text; }
  bool IsNull() const { return m_IsNull; }
  void SetNull(bool isNull) { m_IsNull = isNull; }
  bool operator==(const RegistryValue& other) const { return m_IsNull == other.m_IsNull && m_Text == other.m_Text; }

private:
  friend class Registry;
  std::string m_Text;
  bool m_IsNull = true;
};

// A hierarchical store of text values: named entries and named folders
// (sub-registries), addressed by dotted key paths such as
// "Layers.Layer[000].Role". Every lookup creates what is missing.
class Registry
{
public:
  using StringListType = std::vector<std::string>;

  class IOException : public std::string
  {
  public:
    explicit IOException(const std::string& text) : std::string(text) {}
  };
  class SyntaxException : public std::string
  {
  public:
    explicit SyntaxException(const std::string& text) : std::string(text) {}
  };

  // Kept for programs outside Tevra that link this library.
  Registry() = default;
  // Reads the text form of the file (IOException / SyntaxException).
  explicit Registry(const char* fileName);
  Registry(const Registry& other);
  Registry& operator=(const Registry& other);
  virtual ~Registry();

  // Formats a key path ("Layers.Layer[%03d]" with 7 gives Layers.Layer[007])
  // into one process-wide buffer of 1024 bytes: not for use from two threads.
  static std::string Key(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

  Registry& Folder(const std::string& path);
  RegistryValue& Entry(const std::string& path);
  // Kept for programs outside Tevra that link this library.
  bool HasEntry(const std::string& path);
  // Kept for programs outside Tevra that link this library.
  bool HasFolder(const std::string& path);

  // Kept for programs outside Tevra that link this library.
  int GetEntryKeys(StringListType& list) const;
  // Kept for programs outside Tevra that link this library.
  int GetFolderKeys(StringListType& list) const;
  // Kept for programs outside Tevra that link this library.
  void CollectKeys(StringListType& list, const std::string& prefix = "") const;
  // Kept for programs outside Tevra that link this library.
  std::string FindValue(const std::string& text) const;

  // Kept for programs outside Tevra that link this library.
  void Update(const Registry& other);
  // Kept for programs outside Tevra that link this library.
  void RemoveKeys(const char* prefix = "");
  // Kept for programs outside Tevra that link this library.
  void Clear();
  // Kept for programs outside Tevra that link this library.
  void SetFlagAddIfNotFound(bool flag);
  bool GetFlagAddIfNotFound() const
  {
    return m_AddIfNotFound;
  }

  bool IsEmpty() const
  {
    return m_Entries.empty() && m_Folders.empty();
  }
  bool operator==(const Registry& other) const;
  bool operator!=(const Registry& other) const
  {
    return !(*this == other);
  }

  // Text form: "<folders.>key = value" lines, percent-escaped.
  // Kept for programs outside Tevra that link this library.
  static std::string Encode(const std::string& text);
  // Kept for programs outside Tevra that link this library.
  static std::string Decode(const std::string& text);
  // Kept for programs outside Tevra that link this library.
  void Write(std::ostream& stream, const std::string& prefix) const;
  // Kept for programs outside Tevra that link this library.
  void WriteToFile(const char* fileName, const char* header = nullptr) const;
  // Kept for programs outside Tevra that link this library.
  void Read(std::istream& stream, std::ostream& messages);
  // Kept for programs outside Tevra that link this library.
  void ReadFromStream(std::istream& stream);
  // Kept for programs outside Tevra that link this library.
  void ReadFromFile(const char* fileName);

  // XML form with an inline document type definition.
  static std::string EncodeXML(const std::string& text);
  static std::string DecodeXML(const std::string& text)
  {
    return text;
  }
  void WriteXML(std::ostream& stream, const std::string& indent) const;
  void WriteToXMLFile(const char* fileName, const char* header = nullptr) const;
  // Kept for programs outside Tevra that link this library.
  void ReadFromXMLFile(const char* fileName);

private:
  std::map<std::string, std::unique_ptr<Registry>> m_Folders;
  std::map<std::string, RegistryValue> m_Entries;
  bool m_AddIfNotFound = false;

  Registry& ChildFolder(const std::string& name);
};

// Fills a Registry from its XML form; element and attribute names are
// compared without regard to case.
class RegistryXMLFileReader : public itk::XMLReader<Registry>
{
public:
  ITK_DISALLOW_COPY_AND_ASSIGN(RegistryXMLFileReader);
  using Self = RegistryXMLFileReader;
  using Superclass = itk::XMLReader<Registry>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(RegistryXMLFileReader, itk::XMLReader);

  // Kept for programs outside Tevra that link this library.
  int CanReadFile(const char* name) override;
  // Kept for programs outside Tevra that link this library.
  void StartElement(const char* name, const char** atts) override;
  // Kept for programs outside Tevra that link this library.
  void EndElement(const char* name) override;
  // Kept for programs outside Tevra that link this library.
  void CharacterDataHandler(const char* text, int length) override;
  // Reads the file named by SetFilename into the output object, with expat
  // driven here rather than by the toolkit's base class, so that a refusal
  // from an element callback or a syntax error frees the parser before it
  // is thrown. The parser accepts a document cut short, so a file whose
  // registry element never ends is refused here.
  // Kept for programs outside Tevra that link this library.
  void Parse();

protected:
  RegistryXMLFileReader() = default;
  ~RegistryXMLFileReader() override = default;

private:
  std::vector<Registry*> m_FolderStack;
  bool m_RegistryEnded = false;
};
