# SPDX-License-Identifier: AGPL-3.0-or-later
"""What the conformance tests share: one batch render of a folder, and the
comparison of a stereo render with a reference decoding."""
import subprocess
import sys


def render_folder(host, bundle, inputs, outputs):
    """Renders every file of inputs into outputs as WAV with --off --float,
    in one batch, as a user would a folder; exits on a failed batch."""
    result = subprocess.run([host, "render", "--plugin", bundle, inputs, "--out-dir", outputs,
                             "--format", "wav", "--off", "--float", "--jobs", "2"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print(result.stdout)
        sys.exit(f"FAIL: the batch exits {result.returncode}")


def difference(name, rendered, reference, channels, decoder, rounded=lambda samples: samples):
    """Why the stereo render (interleaved floats) is not the reference
    (interleaved, mono fed to both channels) followed by the tail's silence,
    or None. rounded turns the render's samples into the reference's
    resolution; decoder names the reference in the message."""
    frames = len(reference) // channels
    got = [rounded(rendered[0:2 * frames:2]), rounded(rendered[1:2 * frames:2])]
    want = [reference[0::channels], reference[channels - 1::channels]]
    if len(rendered) < 2 * frames:
        return f"{name}: {len(rendered) // 2} frames rendered, {decoder} decodes {frames}"
    if got[0].tobytes() != want[0].tobytes() or got[1].tobytes() != want[1].tobytes():
        first = next(i for i in range(frames) if got[0][i] != want[0][i] or got[1][i] != want[1][i])
        return (f"{name}: frame {first} is {got[0][first]}, {got[1][first]}; {decoder} decodes "
                f"{want[0][first]}, {want[1][first]}")
    if any(rendered[2 * frames:]):
        return f"{name}: something other than silence after the input's {frames} frames"
    return None
