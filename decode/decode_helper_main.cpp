// tessaro-decode-helper: the decode step of one picture, run by DecodeInHelper
// (decode/decode_runner.h) so that it can be stopped at its time limit.
#include "decode/decode_runner.h"

int main() { return tessaro::RunDecodeHelper(); }
