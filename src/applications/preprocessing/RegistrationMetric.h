#pragma once

// The similarity a registration maximises, from the dialog to the ITK metric.
enum class RegistrationMetric
{
  NMI, // normalised mutual information
  MI,  // Mattes' mutual information
  NCC, // local normalised cross-correlation within the radii
  SSD  // mean squared difference
};

// The metric's short name, as the log, the outside program and the run
// record write it.
inline const char* RegistrationMetricName(RegistrationMetric metric)
{
  switch (metric)
  {
    case RegistrationMetric::MI:
      return "MI";
    case RegistrationMetric::NCC:
      return "NCC";
    case RegistrationMetric::SSD:
      return "SSD";
    case RegistrationMetric::NMI:
      break;
  }
  return "NMI";
}
