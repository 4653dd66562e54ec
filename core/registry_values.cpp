/*
 * Reads, writes, compares and deletes registry values, opening the key anew in each call unless
 * the caller passes an open one. The conversion between bytes and values happens here: text is
 * UTF-16 and numbers are four bytes, both with the low byte first. Reading functions open the key
 * and treat a missing key like a missing value, while the writing ones that take a path go through
 * regCreateKey, which makes the key. regSetString and regSetValue let a caller store several
 * values through one open key.
 */
#include "core/registry_values.h"

#include <string>
#include <vector>

#include "platform/services.h"

using platform::RegistryAccess;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValueType;

namespace {

// Expandable text counts as text too, and its %NAME% parts come back as stored: nothing here
// expands them.
bool isStringType(RegistryValueType type) {
  return type == RegistryValueType::String || type == RegistryValueType::ExpandString;
}

// The key path without its trailing backslashes.
DualString withoutTrailingBackslashes(const DualString& key) {
  int n = key.length();
  while (n > 0 && key.wide()[n - 1] == u'\\') --n;
  return key.left(n);
}

// The text of REG_SZ data: UTF-16 up to the first NUL, or to the end of data stored without one.
DualString textOf(const std::vector<uint8_t>& data) {
  // The division drops an odd last byte: five bytes give two characters.
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  // regSetString stores a terminating NUL, so without this cut the length passed on below would
  // count it.
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return DualString(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

bool regHasString(RegistryRoot root, const DualString& key, const DualString& name) {
  auto opened = platform::registry().open(root, key, RegistryAccess::Read);
  RegistryValueType type = RegistryValueType::None;
  // The null data pointer asks for the type alone; the content is not needed here.
  return opened && opened->queryValue(name, &type, nullptr) && isStringType(type);
}

// An empty result can mean a missing key, a missing value, a value that is no text, or a stored
// empty text; regHasString tells the last case from the others.
DualString regReadString(RegistryRoot root, const DualString& key, const DualString& name) {
  auto opened = platform::registry().open(root, key, RegistryAccess::Read);
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
  if (!opened || !opened->queryValue(name, &type, &data) || !isStringType(type)) {
    return DualString(u"");
  }
  return textOf(data);
}

// Null on failure, which the callers here test before use. Trailing backslashes are cut only on
// this way; the functions that open a key pass its path on as given.
std::unique_ptr<RegistryKey> regCreateKey(RegistryRoot root, const DualString& key) {
  return platform::registry().create(root, withoutTrailingBackslashes(key));
}

bool regWriteDword(RegistryRoot root, const DualString& key, const DualString& name,
                   uint32_t value) {
  auto created = regCreateKey(root, key);
  // Low byte first, as the registry keeps a DWORD: 0x12345678 is stored as 78 56 34 12.
  const uint8_t data[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return created && created->setValue(name, RegistryValueType::Dword, data, sizeof data);
}

bool regWriteString(RegistryRoot root, const DualString& key, const DualString& name,
                    const DualString& text) {
  auto created = regCreateKey(root, key);
  return created && regSetString(*created, name, text);
}

bool regSetString(RegistryKey& key, const DualString& name, const DualString& text) {
  std::vector<uint8_t> data;
  data.reserve(2u * (static_cast<size_t>(text.length()) + 1));
  // Relies on wide() ending in a NUL at index length(): "ab" takes three passes and gives the
  // bytes 61 00 62 00 00 00.
  for (int i = 0; i <= text.length(); ++i) {  // with the terminating NUL
    data.push_back(static_cast<uint8_t>(text.wide()[i] & 0xFF));
    data.push_back(static_cast<uint8_t>(text.wide()[i] >> 8));
  }
  return key.setValue(name, RegistryValueType::String, data.data(),
                      static_cast<uint32_t>(data.size()));
}

bool regReadValue(RegistryRoot root, const DualString& key, const DualString& name,
                  RegistryValue* value) {
  auto opened = platform::registry().open(root, key, RegistryAccess::Read);
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
  if (!opened || !opened->queryValue(name, &type, &data)) return false;
  // A DWORD of any other size is refused like an unsupported type, so the four bytes read below
  // are there.
  const bool isNumber = type == RegistryValueType::Dword && data.size() == 4;
  if (!isStringType(type) && !isNumber) return false;
  // With a null value the call only tells whether a text or number is there that could be read.
  if (value == nullptr) return true;
  *value = RegistryValue{};
  value->name = name;
  if (!isNumber) {
    value->text = textOf(data);
    return true;
  }
  value->isNumber = true;
  // Each byte is widened before its shift; as a plain byte it would be shifted as a signed int,
  // where 0x80 or more does not fit at 24 bits.
  value->number = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                  uint32_t{data[3]} << 24;
  return true;
}

bool regWriteValue(RegistryRoot root, const DualString& key, const RegistryValue& value) {
  // Text goes out as REG_SZ through either branch's helper, even if regReadValue found it as
  // expandable text.
  return value.isNumber ? regWriteDword(root, key, value.name, value.number)
                        : regWriteString(root, key, value.name, value.text);
}

bool regSetValue(RegistryKey& key, const RegistryValue& value) {
  if (!value.isNumber) return regSetString(key, value.name, value.text);
  const uint32_t n = value.number;
  const uint8_t data[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  return key.setValue(value.name, RegistryValueType::Dword, data, sizeof data);
}

// The kind must match even when exact is off, which only waives the content: if a number is
// expected and the text "5" is stored, the answer is kDifferent and *found is "5" for the caller
// to show.
ValueMatch regCompareValue(RegistryRoot root, const DualString& key, const RegistryValue& expected,
                           DualString* found) {
  *found = DualString(u"");
  auto opened = platform::registry().open(root, key, RegistryAccess::Read);
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
  // A key that cannot be opened counts as missing too, whatever the reason; *found stays empty.
  if (!opened || !opened->queryValue(expected.name, &type, &data)) return ValueMatch::kMissing;
  if (isStringType(type)) {
    *found = textOf(data);
    if (expected.isNumber) return ValueMatch::kDifferent;
    return !expected.exact || *found == expected.text ? ValueMatch::kSame : ValueMatch::kDifferent;
  }
  if (type == RegistryValueType::Dword && data.size() == 4) {
    const uint32_t number = uint32_t{data[0]} | uint32_t{data[1]} << 8 |
                            uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    *found = DualString::fromUtf8(std::to_string(number).c_str());
    if (!expected.isNumber) return ValueMatch::kDifferent;
    return !expected.exact || number == expected.number ? ValueMatch::kSame
                                                        : ValueMatch::kDifferent;
  }
  *found = DualString::fromUtf8(("(type " + std::to_string(static_cast<uint32_t>(type)) + ")").c_str());
  // Data that is neither text nor a four-byte number never matches, so *found names its type
  // instead of its content.
  return ValueMatch::kDifferent;
}

bool regDeleteValue(RegistryRoot root, const DualString& key, const DualString& name) {
  auto opened = platform::registry().open(root, key, RegistryAccess::All);
  if (!opened) return false;
  if (opened->deleteValue(name)) {
    uint32_t subkeys = 0;
    uint32_t values = 0;
    // Counted after the deletion, so a key that held just this value shows 0 and 0 and goes as
    // well. One subkey or other value keeps it, and parent keys are left alone.
    if (opened->queryCounts(&subkeys, &values) && subkeys == 0 && values == 0) {
      opened->deleteSelf();
    }
  }
  return true;
}

// Opens the key and does not create it, so a missing key gives false.
bool regFlushKey(RegistryRoot root, const DualString& key) {
  auto opened = platform::registry().open(root, key, RegistryAccess::Read);
  return opened && opened->flush();
}
