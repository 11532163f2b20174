# LAN discovery: the datagram layout and the bookkeeping (outside input: also under the
# sanitizers), the interface rules, and the service on real sockets inside network namespaces
# of the tests' own.
set(discovery_tests ${CMAKE_CURRENT_LIST_DIR})
skrq_add_test(adhoc_discovery_wire_test SOURCES ${discovery_tests}/discovery_wire_test.cpp
              LIBS varnel_adhoc SANITIZE)
skrq_add_test(adhoc_discovery_state_test SOURCES ${discovery_tests}/discovery_state_test.cpp
              LIBS varnel_adhoc SANITIZE)
skrq_add_fuzzer(adhoc_discovery_fuzzer SOURCES ${discovery_tests}/discovery_fuzzer.cpp
                LIBS varnel_adhoc SECONDS 30)
skrq_add_test(adhoc_discovery_interfaces_test
              SOURCES ${discovery_tests}/discovery_interfaces_test.cpp
              LIBS skrq_test_netns varnel_adhoc LABELS network)
if(NOT SKRQ_SANITIZE)
  add_executable(adhoc_discovery_peer ${discovery_tests}/discovery_peer.cpp)
  target_link_libraries(adhoc_discovery_peer PRIVATE varnel_adhoc)
endif()
skrq_add_test(adhoc_discovery_network_test
              SOURCES ${discovery_tests}/discovery_network_test.cpp
              LIBS skrq_test_netns varnel_adhoc LABELS network)
if(TARGET adhoc_discovery_network_test)
  target_compile_definitions(adhoc_discovery_network_test PRIVATE
    SKRQ_DISCOVERY_PEER="$<TARGET_FILE:adhoc_discovery_peer>")
  add_dependencies(adhoc_discovery_network_test adhoc_discovery_peer)
endif()
