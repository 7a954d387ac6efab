# Turns a 258-byte RsaPublicKey file into the source of builtInRootKey().
#   cmake -DKEY=root.pub -DOUT=root_key.cpp [-DREQUIRE_SIGNATURE=ON] -P embed_root_key.cmake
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
if(REQUIRE_SIGNATURE)
  set(flags "1")
else()
  set(flags "0")
endif()
# The record is kept whole in the program, so that `zobrix stub-info` can
# read the trusted root and the policy back out of a built stub.
file(WRITE "${OUT}.tmp"
"// Generated from the configured root key; do not edit.\n"
"#include \"crypto/signature_check.h\"\n\n"
"namespace zbx {\n\n"
"namespace {\n"
"const TrustRecord kTrust = {\n"
"    {'Z', 'B', 'X', 'T', 'R', 'U', 'S', 'T'},\n"
"    {${flags}, 0, 0, 0},\n"
"    {${bytes}},\n"
"};\n"
"}  // namespace\n\n"
"const uint8_t* builtInRootKey() { return kTrust.rootKey; }\n"
"bool builtInRequiresSignature() { return (kTrust.flags[0] & 1) != 0; }\n\n"
"}  // namespace zbx\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
