// Writes the schema document: the modes on offer with their input and
// output fields, field types and input attributes.
#ifndef VN_PLUGIN_SCHEMAWRITER_H_
#define VN_PLUGIN_SCHEMAWRITER_H_

#include "plugin/moderegistry.h"

namespace vn {

// Contract:
//  - Writes {"SchemaHeader":{...},"SpellEpisode":{"Modes":[...]}} with one
//    mode object per registered mode, in the registry's schema order
//    (SchemaModeOrder); names missing from `registry` are skipped.
//  - Bounded and terminated as a reply: the result is the length plus one
//    when the document fitted with its NUL, else the full length (the
//    buffer holds the cut document and a NUL in its last byte).
//  - A null `buffer` or a `size` of 0 writes nothing and returns the full
//    length, so a host can ask for the size first.
//  - Reads the registry, the modes' lists and the constant tables only.
unsigned int WriteSchema(const ModeRegistry& registry, char* buffer, unsigned int size);

}  // namespace vn

#endif  // VN_PLUGIN_SCHEMAWRITER_H_
