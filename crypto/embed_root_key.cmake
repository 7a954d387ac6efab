# Turns a 258-byte RsaPublicKey file into the source of builtInRootKey().
#   cmake -DKEY=root.pub -DOUT=root_key.cpp -P embed_root_key.cmake
file(SIZE "${KEY}" size)
if(NOT size EQUAL 258)
  message(FATAL_ERROR "root key ${KEY}: ${size} bytes, expected a 258-byte public key")
endif()
file(READ "${KEY}" hex HEX)
set(bytes "")
foreach(i RANGE 0 257)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${hex}" ${at} 2 byte)
  math(EXPR column "${i} % 12")
  if(column EQUAL 0 AND i GREATER 0)
    string(APPEND bytes "\n    ")
  endif()
  string(APPEND bytes "0x${byte}, ")
endforeach()
string(REGEX REPLACE ", $" "," bytes "${bytes}")
string(REPLACE ", \n" ",\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from the configured root key; do not edit.\n"
"#include \"crypto/signature_check.h\"\n\n"
"namespace zbx {\n\n"
"namespace {\n"
"const uint8_t kRootKey[kRsaPublicKeySize] = {\n    ${bytes}\n};\n"
"}  // namespace\n\n"
"const uint8_t* builtInRootKey() { return kRootKey; }\n\n"
"}  // namespace zbx\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
