#pragma once

#include <cstddef>
#include <string>

// UTF-8 as RFC 3629 has it, checked once for the report and the chart alike: no overlong forms, no
// surrogates, nothing above U+10FFFF. A byte that is none of it is shown escaped, never passed on.
namespace Preview {

// The length of the UTF-8 character at text[i] (size bytes in all), or 0 when the bytes there are none.
std::size_t Utf8Length(const char* text, std::size_t i, std::size_t size);

bool IsUtf8(const std::string& text);

enum class ShownFor { Console, Xml };

// Text from the file or the command line as it may be shown: a control character would move the
// cursor, end a line where none is ("[poin\rts]" shows as "[points]") or drive the terminal (ESC,
// and C1's CSI), and a browser refuses a whole chart over one byte that is not UTF-8 or one
// character XML forbids. Each such byte shows as \xHH (\r and \t as such), each such character as
// \uHHHH; for XML, & < > and " become entities.
std::string Shown(const std::string& text, ShownFor where = ShownFor::Console);

} // namespace Preview
