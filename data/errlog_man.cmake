# Writes errlog(1) with help2man from the program's own --help, --version and the help of each
# command, so the page says what the installed program says.
#   cmake -DERRLOG=<errlog> -DHELP2MAN=<help2man> -DOUT=<errlog.1> -P errlog_man.cmake
set(commands info dump sample append set delete check rebuild copy)

# help2man's include file: the synopsis from each command's usage lines, and a COMMANDS
# section holding each command's help verbatim.
set(synopsis "[SYNOPSIS]\n.nf\n")
set(commands_section "[COMMANDS]\n")
foreach(command IN LISTS commands)
    execute_process(COMMAND ${ERRLOG} ${command} --help OUTPUT_VARIABLE help
        COMMAND_ERROR_IS_FATAL ANY)
    # roff: backslashes and minus signs escaped, no line may start a request
    string(REPLACE "\\" "\\e" help "${help}")
    string(REPLACE "-" "\\-" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    string(APPEND commands_section ".SS \"errlog ${command}\"\n.nf\n${help}.fi\n")
    # The usage lines open the help, up to its first blank line.
    string(FIND "${help}" "\n\n" end)
    string(SUBSTRING "${help}" 0 ${end} usage)
    string(REGEX REPLACE "(^|\n)(usage:)? +" "\\1" usage "${usage}")
    string(APPEND synopsis "${usage}\n")
endforeach()
string(APPEND synopsis ".fi\n")
set(include "${synopsis}${commands_section}[SEE ALSO]\n.BR errlogview (1)\n")
file(WRITE ${OUT}.include "${include}")

execute_process(COMMAND ${HELP2MAN} --no-info --section 1
    --name "command-line companion of the errlog viewer"
    --include ${OUT}.include --output ${OUT} ${ERRLOG}
    COMMAND_ERROR_IS_FATAL ANY)
