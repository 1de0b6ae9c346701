#!/usr/bin/env bash
# Checks the plug-in's boundary as a host sees it.
#
#   scripts/check-exports.sh build/libProcessorVN_2122.so
#       the shared object defines exactly the eleven exported functions
#       among its dynamic symbols, and nothing else of ours
#   scripts/check-exports.sh build-win/ProcessorVN_2122.dll
#       the DLL's export table names the module "ProcessorVN_2122.dll" and
#       holds exactly the eleven functions under their plain names, and the
#       DLL imports only system DLLs (the C++ runtime is linked in)
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 LIBRARY" >&2
  exit 2
fi
library="$1"
if [[ ! -f "$library" ]]; then
  echo "check-exports: no such file: $library" >&2
  exit 1
fi

expected="CS_Description
CS_GetSchema
CS_PluginName
CS_Prepare
CS_Process
CS_ProtocolFormat
CS_VersionMjr
CS_VersionMnr
GetPlugin
GetVersion
Info"

failed=0
compare_names() {  # $1: what, $2: the names found, one a line
  local found
  found="$(printf '%s\n' "$2" | sed '/^$/d' | LC_ALL=C sort)"
  if [[ "$found" != "$expected" ]]; then
    echo "check-exports: $1 differ from the eleven functions:" >&2
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$found") | sed -n 's/^[<>]/  &/p' >&2 || true
    echo "  (< missing, > unexpected)" >&2
    failed=1
  fi
}

case "$library" in
  *.dll|*.DLL)
    objdump_tool=i686-w64-mingw32-objdump
    command -v "$objdump_tool" >/dev/null 2>&1 || objdump_tool=objdump
    dump="$("$objdump_tool" -p "$library")"

    module="$(printf '%s\n' "$dump" | sed -n 's/^Name[[:space:]]\{1,\}[0-9a-fA-F]\{1,\} \(.*\)$/\1/p' | head -n 1)"
    if [[ "$module" != "ProcessorVN_2122.dll" ]]; then
      echo "check-exports: the export table names the module '$module', not 'ProcessorVN_2122.dll'" >&2
      failed=1
    fi

    # The lines after "[Ordinal/Name Pointer] Table" up to the next blank line.
    names="$(printf '%s\n' "$dump" | awk '
      /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
      inside && /^[[:space:]]*$/ { inside = 0 }
      inside { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }')"
    compare_names "the DLL's exports" "$names"

    imports="$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')"
    allowed='^(kernel32|msvcrt|ntdll|advapi32|user32|bcrypt|ws2_32|shell32|ole32|oleaut32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
    while IFS= read -r dll; do
      [[ -z "$dll" ]] && continue
      if ! printf '%s\n' "$dll" | tr '[:upper:]' '[:lower:]' | grep -Eq "$allowed"; then
        echo "check-exports: the DLL imports $dll, which is not a system DLL" >&2
        failed=1
      fi
    done <<<"$imports"
    ((failed)) || echo "check-exports: $library: module ProcessorVN_2122.dll, 11 exports," \
      "imports $(printf '%s' "$imports" | tr '\n' ' ' | sed 's/ $//')"
    ;;
  *)
    names="$(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//')"
    compare_names "the defined dynamic symbols" "$names"
    ((failed)) || echo "check-exports: $library: exactly the 11 functions"
    ;;
esac

exit "$failed"
