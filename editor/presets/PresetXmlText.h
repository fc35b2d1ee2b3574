#pragma once
// Texts of the preset file: how parameter values are encoded, how names
// become XML names, and the parameter fields of the older formats.

#include <QString>

#include <cstddef>

struct KVFilterParamDetails;

// A number as preset files store it: v × 1000 in single precision,
// truncated toward zero, as a decimal integer ("250" for 0.25). Out of the
// int range it is clamped; NaN gives "0".
QString kvPresetNumberText(float v);
// An integer field of the older formats in the same scale (1 gives "1000").
QString kvPresetIntegerText(int v);

// The stored text of one parameter by its control kind: numbers for
// sliders, check boxes and special parameters, the text of lists and curve
// tools, "RGB(r, g, b)" for colours, "POS(x, y)" for a centre, empty for
// any other kind.
QString kvPresetValueText(const KVFilterParamDetails& param);

// name with every blank as "_" and every character that an XML name cannot
// hold as "_", with "_" in front when the first one cannot start a name
// (so an empty name gives "_"). Names of the save dialog pass unchanged
// apart from the blanks.
QString kvPresetXmlName(const QString& name);

// text without the characters XML 1.0 cannot carry (control characters
// other than tab, line feed and carriage return, lone surrogates, U+FFFE
// and U+FFFF).
QString kvPresetXmlText(const QString& text);

// One field of the product parameter block as formats 2 to 4 store it.
struct KvOldPresetField {
  size_t offset;       // byte offset in piParam
  bool isInt;          // a 32-bit int, else a double
  const char* name4;   // attribute name of format 4
  const char* code2;   // attribute code of format 2
  const char* group;   // group key of the current format
  const char* param;   // parameter name of the current format
};

// The twenty fields in block order.
const KvOldPresetField* kvOldPresetFields(int* count);
