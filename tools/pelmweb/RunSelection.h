// The selection part of pelmweb run: after the script, a selector with its
// selection set is made for the viewer, over the products the loads put
// under the viewer's model root (RunProduct.h), the name paths of --select
// are added to the set, then the clicks of --click are played at their
// pixels of the picture (--size). The report lists what each click landed
// on (name path and face), the set's events, the status bar text, the
// selected paths and the highlights. Used by RunCommand.cpp only.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KORVizDriver.h"

class PELMWebHeadlessHost;

struct RunSelectionOptions {
  std::vector<std::string> selects;  // name paths ("Car,!FrontAxle,!Wheel.1")
  std::vector<std::string> clicks;   // "X,Y" or "X,Y,MODIFIER"
  // what a click at a pixel picks (the picture's pick path)
  KORVizDriver::Picker picker;
  // pictures: told each click's X,Y[,MODIFIER] text before it is played
  std::function<void(const std::string&)> beforeClick;
  // The picture's size (--size): a click outside it is refused.
  int width = 0;
  int height = 0;
  bool Any() const { return !selects.empty() || !clicks.empty(); }
};

// Checks a --click value: X,Y[,MODIFIER] with X and Y integers and MODIFIER
// "shift", "ctrl" or a number (0 for a plain click).
CLI::Validator RunSelectionClickFormat();

// Plays the selections and clicks against the host's viewer and gives the
// report fragment: "models" (the loaded models' names), "product" (the
// model root's name), "actions", "events", "statusBar", "selected",
// "highlighted", "subElementHighlights"; and "error" when a name path names
// nothing, nothing is loaded, or a click falls outside the picture (the
// actions before it are reported).
nlohmann::ordered_json RunSelection(PELMWebHeadlessHost& host, const RunSelectionOptions& options);

// Prints the fragment as the text report's selection lines.
void PrintSelection(const nlohmann::ordered_json& fragment);
