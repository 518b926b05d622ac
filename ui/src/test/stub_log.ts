export const stubLog: string[] = [];
