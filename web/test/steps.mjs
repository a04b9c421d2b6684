// The browser and ZIP tests' steps: a failed step is reported and the
// others still run; finish() ends with status 1 when any failed.
let failures = 0;

export async function step(name, body) {
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAILED: ${name}\n  ${e.stack.split('\n').slice(0, 6).join('\n  ')}`);
  }
}

export function finish() {
  if (failures > 0) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
}
