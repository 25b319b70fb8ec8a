// The run state of the tracking program: switches and run flags (`contrl`), step limits,
// bunch values and counters (`input`), output points (`zdump`), file names (`fnames`),
// the steering table (`steer`), the bunch clock (`bunch`) and the end-of-run results
// (`scan`).  Each record exists once for the whole run and every routine reads and
// writes it directly.  Deck variables carry their upper-case deck names, internal
// fields lower-case names.  The comments give the unit, the deck group and the value
// the deck reader presets before every loop pass ("not preset": the value of the
// previous pass is kept); at program start every field is zero, false or empty.
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::deck {

namespace core = ::kvora::core;

struct Contrl {
  bool EMITS{};  // deck NEWRUN, OUTPUT; default false
  bool C_EMITS{};  // deck NEWRUN, OUTPUT; default false
  bool C99_EMITS{};  // deck NEWRUN, OUTPUT; default false
  bool l_core_emit{};  // default false
  bool l_emit2{};  // not preset
  int phase_mode{};  // not preset
  int MELANGE{};  // deck CHARGE; default 0
  bool PHASES{};  // deck NEWRUN, OUTPUT; default false
  bool T_PHASES{};  // deck NEWRUN, OUTPUT; default false
  bool TRACKS{};  // deck NEWRUN, OUTPUT; default false
  bool REFS{};  // deck NEWRUN, OUTPUT; default false
  bool LARMORS{};  // deck NEWRUN, OUTPUT; default false
  bool l_larmor{};  // default false
  bool DENSITYS{};  // deck NEWRUN, OUTPUT; default false
  bool LANDFS{};  // deck NEWRUN, OUTPUT; default false
  bool l_log{};  // not preset
  bool TR_EMITS{};  // deck NEWRUN, OUTPUT; default false
  bool l_trace_emit{};  // default false
  bool l_fields_table{};  // default false
  bool SIGMAS{};  // deck NEWRUN, OUTPUT; not preset
  bool PHIS{};  // deck OUTPUT; default false
  bool TCHECKS{};  // deck NEWRUN, OUTPUT; default false
  bool CATHODES{};  // deck NEWRUN, OUTPUT; default false
  bool LOOP{};  // deck; 
  bool l_loop{};  // not preset
  bool TRACK_ALL{};  // deck NEWRUN; default true
  bool TRACK_ON_AXIS{};  // deck NEWRUN; default false
  bool PHASE_SCAN{};  // deck NEWRUN; default false
  bool AUTO_PHASE{};  // deck NEWRUN; default true
  bool LSCAN{};  // deck SCAN; default false
  bool LSPCH{};  // deck CHARGE; default false
  bool l_space_charge{};  // default false
  bool LMAGNETIZED{};  // deck NEWRUN, OUTPUT; default false
  bool LMODULE{};  // deck MODULES; not preset
  bool LERROR{};  // deck ERROR; default false
  bool ERRORS{};  // deck ERROR; default false
  bool LAPERT{};  // deck APERTURE; default false
  bool LFEM{};  // deck FEM; default false
  bool LEFIELD{};  // deck CAVITY; default false
  bool LBFIELD{};  // deck SOLENOID; default false
  bool LANA{};  // deck CHARGE; default false
  bool LGAUSS{};  // deck CHARGE; default false
  bool l_no_field{};  // not preset
  bool l_emission{};  // default false
  bool l_sec_waiting{};  // not preset
  bool l_rescale{};  // not preset
  bool l_scan_table{};  // not preset
  bool l_scan_done{};  // not preset
  bool LPROJECT_EMIT{};  // deck NEWRUN, OUTPUT; default false
  bool LSUB_ROT{};  // deck NEWRUN, OUTPUT; default false
  bool l_stop{};  // default false
  bool LMIRROR{};  // deck CHARGE; default true
  bool LQUAD{};  // deck QUADRUPOLE; default false
  bool CHECK_REF_PART{};  // deck NEWRUN; default true
  bool l_tolerant_ref{};  // default false
  bool l_q_rescale{};  // not preset
  bool LMONITOR{};  // deck NEWRUN; default false
  bool l_all_crossed{};  // default false
  bool LSPCH3D{};  // deck CHARGE; default false
  bool LSPCH3DMG{};  // deck CHARGE; default false
  bool L2D_3D{};  // deck CHARGE; default false
  bool l_trans_done{};  // default false
  bool L2D_3DMG{};  // deck CHARGE; default false
  bool l_trans_done_mg{};  // default false
  bool l_transition{};  // default false
  bool l_mixing{};  // default false
  bool l_zmin_default{};  // not preset
  bool l_no_cathode{};  // not preset
  bool l_cathode{};  // not preset
  bool LSUB_COR{};  // deck NEWRUN, OUTPUT; default false
  bool LOCAL_EMIT{};  // deck NEWRUN, OUTPUT; default false
  bool HIGH_RES{};  // deck NEWRUN, OUTPUT; default false
  bool BINARY{};  // deck NEWRUN, OUTPUT; default false
  bool l_debunch{};  // default false
  bool L_RM_BACK{};  // deck NEWRUN; default false
  bool LSUB_COUP{};  // deck NEWRUN, OUTPUT; default false
  bool l_rot_ang{};  // default false
  bool LSUB_LARMOR{};  // deck OUTPUT; not preset
  bool l_merge{};  // default false
  bool l_seeded{};
  bool LDIPOLE{};  // deck DIPOLE; default false
  bool l_secondary{};  // default false
  bool l_schottky{};  // not preset
  bool LEXTEND{};  // deck SCAN, ERROR; default false
  bool SUPPRESS_OUTPUT{};  // deck ERROR; default true
  bool LCLEAN_STACK{};  // deck APERTURE; default false
  bool lclean_stack_asked{};  // LCLEAN_STACK as the deck set it, before it is dropped for want of secondary emission
  bool l_clean{};  // not preset
  bool REVERSE_OUTPUT{};  // deck OUTPUT; default false
  bool ALL_PROBE{};  // deck OUTPUT; default false
  bool L_CURVED_CATHODE{};  // deck CHARGE; default false
  bool l_phasing{};  // default false
  bool l_cross{};  // default false
  bool l_sub_emit{};  // not preset
  bool SUB_EMITS{};  // deck NEWRUN, OUTPUT; default false
  bool LOG_ERROR{};  // deck ERROR; default false
  bool LLASER{};  // deck LASER; default false
  bool LWAKE{};  // deck CSR, WAKE; default false
  bool l_velocity_groups{};  // default false
  bool LDISCARD{};  // deck OUTPUT; default false
  bool l_taper_u{};  // default false
  bool l_taper_d{};  // default false
  bool l_beta_groups{};  // not preset
  bool l_density{};  // the beam densities are needed by a figure of merit (computed every step
                     // even while DENSITYS, and so the .Density table, is off); default false
  bool l_quiet_monitor{};  // a bunch without active particles is no reason to stop: the per-step
                           // monitor then reports no field only (set by the space-charge viewer,
                           // which may load such a distribution); default false
};

struct Input {
  double H_MAX{};  // ns; deck NEWRUN; default 0.001
  double H_MIN{};  // ns; deck NEWRUN; default 0.0
  double h_suggest{};  // ns; 
  double h_step{};  // ns; 
  double Z_MIN{};  // m; deck NEWRUN; default 1.0e15 (meaning not given: the checks then set ZSTOP and raise `l_zmin_default`)
  double z_fields_end{};  // m; 
  double z_last_dump{};  // m; 
  double CROSS_START{};  // m; deck OUTPUT; default 0.0
  double CROSS_END{};  // m; deck OUTPUT; default 0.0
  double XOFF{};  // mm; deck; default 0.0 each
  double XP{};  // rad; deck; default 0.0 each
  double YOFF{};  // mm; deck; default 0.0 each
  double YP{};  // rad; deck; default 0.0 each
  double ZOFF{};  // m; deck; default 0.0 each
  double TOFF{};  // ns; deck; default 0.0 each
  double XRMS{};  // mm; deck; default −1.0 each
  double YRMS{};  // mm; deck; default −1.0 each
  double XYRMS{};  // mm; deck; default −1.0 each
  double COR_PX{};  // deck NEWRUN; default 0.0 each
  double COR_PY{};  // deck NEWRUN; default 0.0 each
  double ZRMS{};  // mm; deck NEWRUN; default −1.0 each
  double TRMS{};  // ns; deck NEWRUN; default −1.0 each
  double TAU{};  // deck NEWRUN; default 0.0
  double QBUNCH{};  // nC; deck NEWRUN; default 0.0
  double Q_SCHOTTKY{};  // deck NEWRUN; default 0.0
  double q_schottky_pp{};
  double SRT_Q_SCHOTTKY{};  // deck NEWRUN; default 0.0
  double srt_schottky_pp{};
  core::FArray2<double, 1, 3, 0, 499> step_zones;
  core::FArray<double, 1, 10> ION_MASS;  // eV, signed with the ion charge; deck NEWRUN; default 0.0 each
  double S_RAD{};  // m; deck NEWRUN, OUTPUT; default 1000.0
  int n_particles{};
  int N_RED{};  // deck NEWRUN; default 1
  int RUN{};  // deck NEWRUN; default 1
  int n_loop{};  // default 0
  int loop_pass{};
  int n_steps{};
  int n_direct{};
  int n_iter{};
  int probe_left{};
  int n_probe{};
  int n_step_zones{};
  int MAX_STEP{};  // deck NEWRUN; default 100000
  int STEP_MAX{};  // deck NEWRUN, OUTPUT; not preset
  int STEP_WIDTH{};  // deck NEWRUN, OUTPUT; not preset
  int n_warnings{};
  int VERSION{};  // deck NEWRUN; default 4
  int n_comp{};
  int n_icomp{};
};

struct Zdump {
  core::FArray<double, 0, 5050> zpos;  // m; 
  core::FArray<double, 0, 5050> kind;
  double landf_lost{};
  double landf_lost_energy{};
  double landf_gain{};
  core::FArray<double, 1, 500> SCREEN;  // m; deck NEWRUN, OUTPUT; default −1.0e15 each
  core::FArray<double, 1, 500> SCR_XROT;  // rad; deck OUTPUT; default 0.0 each
  core::FArray<double, 1, 500> SCR_YROT;  // rad; 
  double ZSTART{};  // m; deck NEWRUN, OUTPUT; default 0.0
  double ZSTOP{};  // m; deck NEWRUN, OUTPUT; default 0.3
  double tol{};
  double tag_scale{};
  double Z_CATHODE{};  // m; deck NEWRUN; default 1.0e15 (not given)
  double z_target{};  // m; 
  double z_target_step{};  // m; 
  double tag_offset{};  // default 0.0
  core::FArray<int, 0, 5050> scrno;  // default 0
  int ZEMIT{};  // deck NEWRUN, OUTPUT; default 100
  int ZPHASE{};  // deck NEWRUN, OUTPUT; default 1
  int scr_current{};  // default 0
};

struct Fnames {
  std::string project;  // text of 150 characters
  std::string deck;  // text of 150 characters; deck; 
  std::string DISTRIBUTION;  // text of 150 characters; deck NEWRUN; not preset
  std::string HEAD;  // text of 150 characters; deck NEWRUN; default blank
  std::string log_name;  // text of 150 characters
  std::string run_text;  // text of 20 characters
  std::string fmt_dump;  // text of 20 characters
  std::string fmt_track;  // text of 20 characters
  std::string fields_format;  // text of 20 characters
};

struct Bunch {
  double t_bunch{};  // ns; 
  double t_rms{};  // ns; 
  double t_emit{};  // ns; 
  double t_emit_first{};  // ns; 
  double z_tail{};  // m; 
  double z_head{};  // m; 
  double DEBUNCH{};  // rms bunch lengths; deck; default 0.0
  double d_debunch{};  // m; 
};

struct Scan {
  double t_flight{};  // ns; 
  double t_flight_toff{};  // ns; 
  double t_end{};  // ns; 
  double phi_end{};  // deg; 
  double e_kin_end{};  // MeV; 
  double n_active{};
  double n_backward{};
  double n_electrons{};
  double n_sec_waiting{};
  double n_sec_active{};
  core::FArray<double, 1, 10> n_generation;
  double n_lost_aperture{};
  double n_lost_zmin{};
};

// Record `steer`: STAT(row, status) selects the particles of a status for the
// statistics and tables (row 1 while particles wait at the cathode, row 2 otherwise).
struct Steer {
  core::FArray2<bool, 1, 2, -100, 100> STAT;
};

extern Contrl contrl;
extern Input input;
extern Zdump zdump;
extern Fnames fnames;
extern Steer steer;
extern Bunch bunch;
extern Scan scan;

// Back to the program-start state (all zero, false, empty): for tests and for a
// program that runs several projects in one process.
void reset_run_state();

}  // namespace kvora::deck
