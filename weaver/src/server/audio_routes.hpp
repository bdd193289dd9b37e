// The audio routes: conversion for playback (POST /api/convert/audio), the waveform of a file
// (GET /waveforms) and the waveform of one mob's embedded essence in an AAF
// (POST /api/aaf/waveform-direct).
#pragma once

#include "server/http.hpp"

#include <string>
#include <string_view>

namespace weaver::server {

Response convert_audio(const Request& request);
Response waveforms(const Request& request);
Response waveform_direct(const Request& request);

// Form decoding of a query component: "+" becomes a space, "%" and two hexadecimal digits the
// byte they spell; any other byte, a stray "%" included, is kept.
std::string form_decode(std::string_view text);

} // namespace weaver::server
