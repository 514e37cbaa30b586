# Writes a header holding one text file as a string constant.
#   cmake -DINPUT=file -DOUTPUT=header -DNAME=kName -P embed_text.cmake
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}.\n#pragma once\n#include <string_view>\nnamespace shell {\ninline constexpr std::string_view ${NAME} = R\"embedded(${text})embedded\";\n}\n")
