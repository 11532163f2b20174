# The main program's dynamic symbols list every game-layer hook that overlays import.
execute_process(COMMAND ${NM} -DC --defined-only ${PROGRAM}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
foreach(hook
    "varnel::tq::cheat_hook("
    "varnel::tq::camera_aim::bow("
    "varnel::tq::camera_aim::bowgun("
    "varnel::tq::solo_guildhall_scaling::eligible("
    "varnel::tq::solo_guildhall_scaling::scaled_hp("
    "varnel::tq::equipment_transaction_allowed("
    "varnel::tq::damage_events::capture("
    "varnel::tq::damage_events::begin_hit("
    "varnel::tq::damage_events::commit_hit("
    "varnel::tq::monster_hp::capture("
    "varnel::tq::gathering_nodes::update("
    "varnel::tq::gathering_nodes::repeat_input("
    "varnel::tq::gathering_map::capture("
    "varnel::tq::sample_action_timing(")
  string(FIND "${symbols}" "${hook}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} does not export ${hook}")
  endif()
endforeach()
