// Joins class names, skipping empty ones; callers' extra classes come last.
export function cx(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(' ');
}

// Whether extra classes already set a width (`w-64`, `sm:w-auto`, `w-[300px]`).
export function setsWidth(className: string | undefined): boolean {
  return !!className && /(^|\s)([\w-]+:)*w-/.test(className);
}
