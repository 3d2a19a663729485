#pragma once

#include <yaml-cpp/yaml.h>

#include <string>

// The download address of an application's pretrained model in the links
// file ("inputs", key, "Model"); empty when the file does not name one.
std::string pretrainedModelLink(const YAML::Node& links, const char* key);

// The address of "inputs" -> entry -> "Data" (trimmed), or empty when the
// links file has no such entry or gives "N.A.".
std::string downloadLink(const YAML::Node& links, const std::string& entry);
