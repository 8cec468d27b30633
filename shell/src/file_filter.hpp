// The name filter of the file dialog that a page's <input type=file accept=...> opens.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavix {

// The patterns a mime type (or a family such as "image/*") stands for, from the system's database.
using MimeGlobs = std::function<std::vector<std::string>(const std::string& mime)>;

// The dialog's filters for the page's accepted types: extensions (".pdf") and mime types, in the
// page's order, become one "Archivos admitidos (*.pdf *.png …)" filter followed by "Todos los
// archivos (*)"; no accepted type, or none with a pattern, gives the second alone.
std::vector<std::string> accept_name_filters(const std::vector<std::string>& accepted, const MimeGlobs& globs);

}  // namespace kavix
