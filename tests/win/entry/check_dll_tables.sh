#!/usr/bin/env bash
# Reads the built DLL's export table and import list.
set -euo pipefail
dll="$1"
dump=$(i686-w64-mingw32-objdump -p "$dll")

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^\s*\[\s*[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
expected="DllEntryPoint MQCheckVersion MQEnumString MQGetPlugInID MQGetPlugInName MQGetPlugInType MQInit MQModifyObject "
if [ "$exports" != "$expected" ]; then
  echo "exports: got [$exports], expected [$expected]"
  exit 1
fi

imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
allowed=" KERNEL32.DLL USER32.DLL GDI32.DLL SHELL32.DLL MSVCRT.DLL ADVAPI32.DLL "
for dll_name in $imports; do
  case "$allowed" in
    *" $dll_name "*) ;;
    *) echo "imports: $dll_name is not a system DLL (all imports: $imports)"; exit 1 ;;
  esac
done
echo "exports: $exports"
echo "imports: $imports"
