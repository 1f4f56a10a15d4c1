# Runs examples/write-protocol-max on examples/protocol.toml and reads the
# records back at the offsets Maximus reads them from (a packed record of
# 686 bytes: flag word, name[40], four paths of 120 bytes, four texts of 40,
# two words); then a table whose command is longer than a record holds must
# be refused.
#   cmake -DEXAMPLES=... -DWORK=... -P write_protocol_max_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND bash ${EXAMPLES}/write-protocol-max ${EXAMPLES}/protocol.toml
                        ${WORK}/protocol.max RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "write-protocol-max failed: ${status}")
endif()
file(SIZE ${WORK}/protocol.max size)
if(NOT size EQUAL 1372)
  message(FATAL_ERROR "protocol.max holds ${size} bytes, not two records of 686")
endif()

# The text at OFFSET of record INDEX, read up to its NUL within SIZE bytes.
function(expect_text index offset size expected)
  math(EXPR start "${index} * 686 + ${offset}")
  file(READ ${WORK}/protocol.max field OFFSET ${start} LIMIT ${size} HEX)
  string(LENGTH "${expected}" length)
  string(HEX "${expected}" expected_hex)
  math(EXPR hex_length "${length} * 2")
  string(SUBSTRING "${field}" 0 ${hex_length} text)
  string(SUBSTRING "${field}" ${hex_length} 2 terminator)
  if(NOT text STREQUAL expected_hex OR NOT terminator STREQUAL "00")
    message(FATAL_ERROR "record ${index} at ${offset}: ${field}, expected \"${expected}\"")
  endif()
endfunction()
function(expect_word index offset expected)
  math(EXPR start "${index} * 686 + ${offset}")
  file(READ ${WORK}/protocol.max word OFFSET ${start} LIMIT 2 HEX)
  if(NOT word STREQUAL expected)
    message(FATAL_ERROR "record ${index} at ${offset}: word ${word}, expected ${expected}")
  endif()
endfunction()

foreach(record "0;QUENTRAX;QUENTR;Batch Zmodem (QUENTRAX);quentrax"
               "1;TORMAVEL;TORMAV;TORMAVEL Ymodem-G;tormavel")
  list(GET record 0 index)
  list(GET record 2 stem)
  list(GET record 3 name)
  list(GET record 4 program)
  set(command "exec /var/max/bin/maximus-node ${program} %k -T%k -B%b /var/max/node%k/${stem}%k.CTL")
  # batch (2) and opus (4) beside the bit that is always set (1)
  expect_word(${index} 0 0700)
  expect_text(${index} 2 40 "${name}")
  expect_text(${index} 42 120 "/var/max/node%k/${stem}%k.LOG")
  expect_text(${index} 162 120 "/var/max/node%k/${stem}%k.CTL")
  expect_text(${index} 282 120 "${command}")
  expect_text(${index} 402 120 "${command}")
  expect_text(${index} 522 40 "Send %s")
  expect_text(${index} 562 40 "Get %s")
  expect_text(${index} 602 40 "Sent")
  expect_text(${index} 642 40 "Got")
  expect_word(${index} 682 0100)
  expect_word(${index} 684 0000)
endforeach()

string(REPEAT "x" 120 long)
file(WRITE ${WORK}/long.toml "[[protocol]]\nindex = 0\nname = \"Long\"\ndownload_cmd = \"${long}\"\n")
execute_process(COMMAND bash ${EXAMPLES}/write-protocol-max ${WORK}/long.toml ${WORK}/long.max
                RESULT_VARIABLE status ERROR_VARIABLE message)
if(status EQUAL 0 OR EXISTS ${WORK}/long.max OR NOT message MATCHES "download_cmd is longer than 119")
  message(FATAL_ERROR "a command of 120 bytes was not refused: ${status} ${message}")
endif()
