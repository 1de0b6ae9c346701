// The page's files, built into the binary from tools/serve/page/.
#ifndef VN_TOOLS_SERVE_PAGEASSETS_H_
#define VN_TOOLS_SERVE_PAGEASSETS_H_

#include <span>
#include <string_view>

namespace varnel::serve {

struct PageAsset {
  std::string_view Path;         // as requested, e.g. "/page.js"
  std::string_view ContentType;
  std::string_view Body;
};

// "/" (the page), "/page.css" and "/page.js".
std::span<const PageAsset> PageAssets();

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_PAGEASSETS_H_
