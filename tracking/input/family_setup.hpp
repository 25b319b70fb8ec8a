// Set-up of the element families, in their fixed order: wakes, apertures, cavities,
// lasers, solenoids, quadrupoles and dipoles.  For each family switched on, the elements
// are counted up to the first empty entry of the family's list, classified by the name
// of their data file or by their keyword, their files are measured so that the run-time
// arrays can be allocated, and the family's own set-up routine runs once per element.
#pragma once

#include <string>
#include <string_view>

namespace kvora::deck {

// Steps 11 to 17 (with the LCLEAN_STACK rule after the apertures).
void setup_element_families();

void setup_wakes();
void setup_apertures();
void setup_cavities();
void setup_lasers();
void setup_solenoids();
void setup_quadrupoles();
void setup_dipoles();

// Keyword tests look at the base name of a file, upper-cased: what follows the last '/'
// or '\' of the name.
std::string upper_base_name(std::string_view file);

// Line format of the cavity-field table for n cavities: the clock, the position and one
// amplitude factor per cavity, e.g. "(1P,005E12.4)" for three cavities.
std::string fields_table_format(int n_cavity);

// Capacities of the element lists.
constexpr int max_elements = 500;   // apertures, cavities, wakes, quadrupoles, dipoles
constexpr int max_solenoid_list = 70;
constexpr int max_laser_list = 10;

}  // namespace kvora::deck
