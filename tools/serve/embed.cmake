# Writes OUT, a C++ file defining varnel::serve::PageAssets() over the page's
# files, each as a byte array. Run as: cmake -DOUT=... -DPAGE_DIR=... -P embed.cmake
# Each asset: its path, its file and its media type (all in UTF-8).
set(assets "/|index.html|text/html" "/page.css|page.css|text/css" "/page.js|page.js|text/javascript")
set(arrays "")
set(entries "")
set(index 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 path)
  list(GET parts 1 file)
  list(GET parts 2 type)
  file(READ "${PAGE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const char kAsset${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${path}\", \"${type}; charset=utf-8\", std::string_view(kAsset${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from tools/serve/page/ by tools/serve/embed.cmake; do not edit.
#include \"tools/serve/pageassets.h\"

namespace varnel::serve {
namespace {

${arrays}
const PageAsset kAssets[] = {
${entries}};

}  // namespace

std::span<const PageAsset> PageAssets() { return kAssets; }

}  // namespace varnel::serve
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
