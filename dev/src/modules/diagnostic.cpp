#include "dev/diagnostic.h"

namespace verdel::dev {

std::string format_diagnostic(SiteError const& error, std::string_view)
{
    std::string text;
    if (!error.file.empty()) {
        text += error.file;
        if (error.position.known())
            text += ":" + std::to_string(error.position.line) + ":" + std::to_string(error.position.column);
        text += ": ";
    }
    text += "error: ";
    text += error.message;
    text += '\n';
    return text;
}

}  // namespace verdel::dev
