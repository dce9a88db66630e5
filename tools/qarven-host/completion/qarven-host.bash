# SPDX-License-Identifier: AGPL-3.0-or-later
# bash completion for qarven-host: commands, each command's options, the values
# options take, and file or folder names where a path is expected.

_qarven_host_options()
{
    case "$1" in
        render) echo "--mode --mix --off --bits --float --quality --block --plugin --out-dir --format --jobs --overwrite --help" ;;
        info) echo "--rate --block --plugin --help" ;;
        state-check) echo "--save --plugin --help" ;;
        editor) echo "--screenshots --hold --plugin --help" ;;
        demo) echo "--plugin --help" ;;
        analyze) echo "--rate --plugin --help" ;;
        play) echo "--input --loop --record --seconds --block --rate --no-window --driver --plugin --help" ;;
        signal) echo "--rate --mono --help" ;;
    esac
}

_qarven_host()
{
    local cur prev words cword
    _init_completion || return

    local commands="render info state-check editor demo analyze play signal"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}

    case "$prev" in
        --mode) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
        --bits) COMPREPLY=($(compgen -W "16 24 32" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "wav aiff w64 caf flac ogg mp3" -- "$cur")); return ;;
        --driver) COMPREPLY=($(compgen -W "jack alsa" -- "$cur")); return ;;
        --rate) COMPREPLY=($(compgen -W "44100 48000 88200 96000 192000" -- "$cur")); return ;;
        --block) COMPREPLY=($(compgen -W "64 128 256 512 1024 2048 4096" -- "$cur")); return ;;
        --quality) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9 10" -- "$cur")); return ;;
        --mix | --jobs | --seconds | --hold) return ;;
        --plugin | --out-dir | --screenshots) _filedir -d; return ;;
        --input) _filedir '@(wav|aif|aiff|w64|caf|flac|ogg|oga|mp3)'; return ;;
        --record) _filedir wav; return ;;
        --save) _filedir; return ;;
    esac

    # render takes - for standard input or output where a file goes.
    local stream=""
    [[ $command == render ]] && stream="-"
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_qarven_host_options "$command") $stream" -- "$cur"))
        return
    fi
    case "$command" in
        render)
            _filedir '@(wav|aif|aiff|w64|caf|flac|ogg|oga|mp3)'
            [[ -z $cur ]] && COMPREPLY+=(-)
            ;;
        demo | analyze) _filedir -d ;;
        signal) _filedir wav ;;
    esac
} &&
    complete -F _qarven_host qarven-host
