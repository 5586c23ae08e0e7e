# cmake -DINPUT=<file> -DOUTPUT=<fragment> -P embed_bytes.cmake
#
# Writes the bytes of INPUT as one C++ string literal (adjacent pieces of 20
# bytes, each as \xNN), for a source to #include where a literal goes. Any
# C++ compiler takes it, whatever the object format; the literal's size less
# its terminating NUL is the file's size.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
string(REPEAT "\\\\x.." 20 piece)
string(REGEX REPLACE "(${piece})" "\\1\"\n\"" escaped "${escaped}")
file(WRITE "${OUTPUT}" "\"${escaped}\"\n")
