// The plain text of an HTML body, as a message store derives PR_BODY from
// PR_HTML: markup removed, script and style dropped, block ends and <br> as
// line ends, runs of blanks as one, character references decoded (UTF-8 in,
// UTF-8 out).
#pragma once

#include <string>
#include <string_view>

namespace kelm::plat::mapi {

std::string HtmlToText(std::string_view html);

}  // namespace kelm::plat::mapi
