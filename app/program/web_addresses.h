// The maker's web addresses the programs open or fetch: the product's
// information page, the page of its other products and the notices file of
// the home page.
#pragma once

namespace kelm {

constexpr const char* kWebSite = "https://www.quorvel.com/kelm-email-search";
constexpr const char* kProductsWebPage = "https://www.quorvel.com/products";
constexpr const char* kNoticesLocation = "https://www.quorvel.com/kelm-email-search/updates/notices.xml";

}  // namespace kelm
